/*
 * Runs install_product against a machine root of its own and checks what it leaves: the folder's
 * top-level names, the Start Menu and desktop shortcuts, the 64-bit uninstall registry values in
 * their order, and the progress reports in theirs. Further cases reinstall over user changes,
 * resolve chosen folders by their text, make relative ones absolute, and force failures through
 * bad environment folders and set_fault, checking the error text and that no uninstall entry is
 * written. The uninstaller copy is tested against symlinks and against the temporary file of a
 * copy killed half-way, and a held run lock makes an install wait.
 */
#include "install/install.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <set>
#include <thread>

#include "base/product.h"
#include "install/paths.h"
#include "install/payload.h"
#include "install/uninstall.h"
#include "install/uninstall_entry.h"
#include "platform/env.h"
#include "platform/files.h"
#include "platform/posix/host_seams.h"
#include "platform/registry.h"
#include "platform/run_lock.h"
#include "support/process_guard.h"
#include "support/registry_view.h"
#include "support/stand_in.h"

namespace vintrela {
namespace {
namespace fs = std::filesystem;
using platform::Hive;
using platform::RegView;

// The uninstall entry's key path, used by every registry check here.
const std::string kKey(UNINSTALL_KEY);

// Lists direct children only, without recursing, so the sets below name top-level entries.
std::set<std::string> names_in(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

struct Recorder {
    std::vector<Progress> reports;
    // The sink holds a pointer to this Recorder, which must outlive every call that reports into
    // it.
    ProgressSink sink() {
        return [this](const Progress& p) { reports.push_back(p); };
    }
};

// The temporary file that a copy of the running program to folder/uninstall.exe leaves when it
// is killed half-way: the copy reads from a pipe that gives it a few bytes and then nothing.
fs::path killed_uninstaller_copy(const fs::path& folder) {
    const fs::path fifo = folder.parent_path() / "source.fifo";
    EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The child copies from the pipe and blocks after the three bytes, because the write end stays
    // open; _exit ends it without running the test framework's exit handlers in the forked copy.
    const pid_t child = ::fork();
    if (child == 0) {
        (void)platform::copy_file_over(fifo, folder / UNINSTALLER_EXE);
        ::_exit(0);
    }
    // Opening a pipe's write end blocks until the child has opened it for reading.
    const int feed = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
    EXPECT_EQ(::write(feed, "MZ!", 3), 3);
    fs::path partial;
    // Polls up to 30 seconds for a temporary file of exactly the three bytes written; if none
    // appears the returned path stays empty, which the caller asserts on.
    EXPECT_TRUE(test::wait_until(
        [&] {
            for (const auto& e : fs::directory_iterator(folder)) {
                std::error_code ec;
                if (e.path().filename().string().starts_with(".uninstall.exe.") &&
                    fs::file_size(e.path(), ec) == 3) {
                    partial = e.path();
                }
            }
            return !partial.empty();
        },
        std::chrono::seconds(30)));
    ::kill(child, SIGKILL);
    // Killed while blocked, the copy never finishes or renames its temporary file; waitpid reaps
    // the child before the pipe is closed and removed.
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(feed);
    fs::remove(fifo);
    return partial;
}

// Each test gets its own machine root; apps() is the parent folder most installs are given, so the
// product lands in Apps/Vintrela.
class InstallTest : public ::testing::Test {
  protected:
    test::StandIn machine;
    fs::path apps() const { return machine.root() / "Apps"; }
};

TEST_F(InstallTest, FreshInstallLeavesTheFolderTheShortcutsAndTheEntry) {
    Recorder rec;
    // true asks for a desktop shortcut as well.
    auto installed = install_product(apps(), true, rec.sink());
    ASSERT_TRUE(installed) << installed.error();
    const fs::path folder = apps() / "Vintrela";
    EXPECT_EQ(*installed, folder);
    EXPECT_EQ(names_in(folder), (std::set<std::string>{"Vintrela.exe", "README.txt", "tweaks",
                                                       "modules", "uninstall.exe"}));
    EXPECT_TRUE(fs::is_directory(folder / "tweaks"));
    EXPECT_TRUE(fs::is_directory(folder / "modules"));
    // The uninstaller is a copy of the program that ran the install.
    EXPECT_EQ(test::read_text(folder / "uninstall.exe"), test::read_text(*platform::current_exe()));
#ifdef VINTRELA_PRODUCT_BIN
    EXPECT_EQ(test::read_text(folder / "Vintrela.exe"), test::read_text(VINTRELA_PRODUCT_BIN));
#endif

    EXPECT_TRUE(fs::is_regular_file(start_menu_dir() / "Vintrela.lnk"));
    EXPECT_EQ(start_menu_dir(), machine.root() / "ProgramData" / "Microsoft" / "Windows" /
                                    "Start Menu" / "Programs" / "Vintrela");
    EXPECT_TRUE(desktop_shortcut_exists());

    // Values are compared by count and in order, so adding, dropping or reordering one fails the
    // test.
    const auto values = test::key_values(Hive::local_machine, kKey, RegView::wow64_64);
    const std::string f = folder.string();
    // EstimatedSize is the folder's byte size divided by 1024, rounded down; DisplayIcon names
    // icon index 0 of the program.
    const std::vector<std::pair<std::string, std::vector<std::uint8_t>>> expected = {
        {"DisplayName", test::sz_bytes("Vintrela")},
        {"DisplayVersion", test::sz_bytes("0.6.54")},
        {"Publisher", test::sz_bytes("quorbel")},
        {"DisplayIcon", test::sz_bytes("\"" + f + "/Vintrela.exe\",0")},
        {"InstallLocation", test::sz_bytes(f)},
        {"UninstallString", test::sz_bytes("\"" + f + "/uninstall.exe\"")},
        {"QuietUninstallString", test::sz_bytes("\"" + f + "/uninstall.exe\" /S")},
        {"URLInfoAbout", test::sz_bytes(std::string(PRODUCT_HOME_URL))},
        {"EstimatedSize", test::dword_bytes(static_cast<std::uint32_t>(dir_size(folder) / 1024))},
        {"NoModify", test::dword_bytes(1)},
        {"NoRepair", test::dword_bytes(1)},
    };
    ASSERT_EQ(values.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(values[i].first, expected[i].first);
        // The first eight expected values are strings, the last three DWORDs.
        EXPECT_EQ(values[i].second.type, i < 8 ? platform::REG_TYPE_SZ : platform::REG_TYPE_DWORD)
            << expected[i].first;
        EXPECT_EQ(values[i].second.data, expected[i].second) << expected[i].first;
    }
}

TEST_F(InstallTest, ReportsFollowTheInstallsStepsAndEndAtOne) {
    Recorder rec;
    // Without the desktop flag, so only one links report comes.
    ASSERT_TRUE(install_product(apps(), false, rec.sink()));
    const auto& r = rec.reports;
    // The first report, at least one more unpack report reaching 0.35, at least one files report
    // and the three closing ones make six.
    ASSERT_GE(r.size(), 6u);
    EXPECT_EQ(r.front().phase, "unpack");
    EXPECT_EQ(r.front().frac, 0.0);

    std::size_t i = 1;
    double last = 0.0;
    // Unpack reports never go backwards, never pass 0.35 and name no file.
    for (; i < r.size() && r[i].phase == "unpack"; ++i) {
        EXPECT_GE(r[i].frac, last);
        EXPECT_LE(r[i].frac, 0.35);
        EXPECT_EQ(r[i].file, "");
        last = r[i].frac;
    }
    EXPECT_DOUBLE_EQ(last, 0.35);
    std::size_t files = 0;
    // Each files report rises strictly above the last and names a file.
    for (; i < r.size() && r[i].phase == "files"; ++i, ++files) {
        EXPECT_GT(r[i].frac, last);
        EXPECT_FALSE(r[i].file.empty());
        last = r[i].frac;
    }
    EXPECT_GT(files, 0u);
    EXPECT_EQ(last, 0.9);
    // After the files phase exactly three reports remain.
    ASSERT_EQ(r.size() - i, 3u);
    EXPECT_EQ(r[i].phase, "links");
    EXPECT_EQ(r[i].frac, 0.93);
    EXPECT_EQ(r[i + 1].phase, "registry");
    EXPECT_EQ(r[i + 1].frac, 0.97);
    EXPECT_EQ(r[i + 2].phase, "registry");
    EXPECT_EQ(r[i + 2].frac, 1.0);
}

TEST_F(InstallTest, ReinstallReplacesPayloadFoldersKeepsUserFilesAndRewritesTheEntry) {
    // The first install makes the desktop shortcut; the second, without the flag, must remove it.
    ASSERT_TRUE(install_product(apps(), true, ignore_progress));
    const fs::path folder = apps() / "Vintrela";
    // Stale payload content, a user file and an edited payload file, to see which of them survive.
    test::write_text(folder / "tweaks" / "stale.json", "old");
    test::write_text(folder / "modules" / "gone" / "old.dll", "old");
    test::write_text(folder / "notes-of-mine.txt", "mine");
    test::write_text(folder / "README.txt", "edited");
    {
        auto key = platform::reg_create_key(Hive::local_machine, kKey, RegView::wow64_64);
        ASSERT_TRUE(key);
        // A foreign value in the 64-bit key and a whole key in the 32-bit view.
        ASSERT_TRUE(set_reg_string(*key, "DisplayVersion", "0.0.1"));
        ASSERT_TRUE(set_reg_string(*key, "Comments", "left by someone else"));
        auto stale = platform::reg_create_key(Hive::local_machine, kKey, RegView::wow64_32);
        ASSERT_TRUE(stale);
        ASSERT_TRUE(set_reg_string(*stale, "DisplayName", "Vintrela (old)"));
    }

    // Given the folder that already ends in Vintrela, so nothing more is appended.
    auto again = install_product(folder, false, ignore_progress);
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(*again, folder);
    // tweaks and modules are replaced whole, a top-level file outside the payload stays, and
    // README.txt is written again.
    EXPECT_FALSE(fs::exists(folder / "tweaks" / "stale.json"));
    EXPECT_FALSE(fs::exists(folder / "modules" / "gone"));
    EXPECT_EQ(test::read_text(folder / "notes-of-mine.txt"), "mine");
    EXPECT_NE(test::read_text(folder / "README.txt"), "edited");
    EXPECT_FALSE(desktop_shortcut_exists());
    EXPECT_TRUE(fs::exists(start_menu_dir() / "Vintrela.lnk"));

    // The 32-bit key is removed; the 64-bit key is updated in place, so the foreign Comments value
    // survives.
    EXPECT_FALSE(test::key_exists(Hive::local_machine, kKey, RegView::wow64_32));
    auto key = platform::reg_open_key(Hive::local_machine, kKey, RegView::wow64_64);
    ASSERT_TRUE(key);
    EXPECT_EQ(read_reg_text(*key, "DisplayVersion"), "0.6.54");
    EXPECT_EQ(read_reg_text(*key, "Comments"), "left by someone else");
}

TEST_F(InstallTest, ChosenFoldersAreNormalisedNeverCrash) {
    struct Case {
        fs::path chosen;
        fs::path expected;
    };
    const fs::path r = machine.root();
    // A folder ending in Vintrela is kept as given, in any letter case and with its trailing
    // slash; Vintrela/.. resolves to C, which then gets Vintrela appended.
    const Case cases[] = {
        {r / "A" / "Vintrela", r / "A" / "Vintrela"},
        {r / "B" / "VINTRELA/", r / "B" / "VINTRELA/"},
        {r / "C" / "Vintrela" / "..", r / "C" / "Vintrela"},
    };
    for (const auto& c : cases) {
        auto installed = install_product(c.chosen, false, ignore_progress);
        ASSERT_TRUE(installed) << c.chosen << ": " << installed.error();
        EXPECT_EQ(*installed, c.expected);
        EXPECT_TRUE(fs::is_regular_file(c.expected / "Vintrela.exe")) << c.expected;
    }
}

TEST_F(InstallTest, DotsInAnAbsoluteFolderAreResolvedByTheTextBeforeAnythingIsMade) {
    // As Windows reads such a path: "none" is never made, and the registered folder does not
    // depend on it.
    const fs::path r = machine.root();
    // none/.. cancels in the text, so the install goes to x/Apps/Vintrela.
    auto installed = install_product(r / "x" / "none" / ".." / "Apps", false, ignore_progress);
    ASSERT_TRUE(installed) << installed.error();
    // native() compares the exact strings, so a leftover separator or dot would fail.
    EXPECT_EQ(installed->native(), (r / "x" / "Apps" / "Vintrela").native());
    EXPECT_TRUE(fs::is_regular_file(r / "x" / "Apps" / "Vintrela" / "Vintrela.exe"));
    EXPECT_FALSE(fs::exists(r / "x" / "none"));
    auto key = platform::reg_open_key(Hive::local_machine, kKey, RegView::wow64_64);
    ASSERT_TRUE(key);
    EXPECT_EQ(read_reg_text(*key, "InstallLocation"), (r / "x" / "Apps" / "Vintrela").string());
    EXPECT_EQ(read_reg_text(*key, "UninstallString"),
              "\"" + (r / "x" / "Apps" / "Vintrela" / "uninstall.exe").string() + "\"");
}

TEST_F(InstallTest, RelativeAndEmptyFoldersAreMadeAbsoluteAndRegisteredSo) {
    // Taken from the working folder, as the system would, and installed and registered as the
    // absolute folder: a later uninstall from elsewhere must find this very folder.
    const fs::path work = machine.root() / "work";
    struct Case {
        fs::path chosen;
        fs::path expected;
    } const cases[] = {
        {"", work / "Vintrela"},
        {".", work / "Vintrela"},
        {"rel", work / "rel" / "Vintrela"},
        {"./a/../b/Vintrela", work / "b" / "Vintrela"},
    };
    // The working folder changes only around each install_product call and is restored before any
    // assertion can end the test.
    const fs::path cwd = fs::current_path();
    fs::create_directories(work);
    for (const auto& c : cases) {
        fs::current_path(work);
        // Each case writes the entry again, so the checks below see this case's folder.
        auto installed = install_product(c.chosen, false, ignore_progress);
        fs::current_path(cwd);
        ASSERT_TRUE(installed) << c.chosen << ": " << installed.error();
        EXPECT_EQ(*installed, c.expected) << c.chosen;
        EXPECT_TRUE(fs::is_regular_file(c.expected / "Vintrela.exe")) << c.chosen;
        auto key = platform::reg_open_key(Hive::local_machine, kKey, RegView::wow64_64);
        ASSERT_TRUE(key);
        EXPECT_EQ(read_reg_text(*key, "InstallLocation"), c.expected.string()) << c.chosen;
        // read_uninstall_entry must find this same folder through the registry.
        const auto found = read_uninstall_entry();
        ASSERT_TRUE(found) << c.chosen;
        EXPECT_EQ(found->dir, c.expected) << c.chosen;
    }
}

TEST(InstallFolderFor, TheCommandLineThenTheRegisteredFolderThenProgramFiles) {
    test::StandIn machine;
    const fs::path root = machine.root();
    // Relative command-line folders resolve against the process's working folder, which this test
    // leaves unchanged.
    const fs::path cwd = fs::current_path();
    const Installation registered{root / "Elsewhere" / "Old", "0.5.0"};
    struct Case {
        std::optional<fs::path> dir;
        bool installed;
        fs::path expected;
    };
    const Case cases[] = {
        // A folder on the command line wins over the registered one and ends in "Vintrela".
        {root / "Apps", true, root / "Apps" / "Vintrela"},
        {root / "Apps" / "VINTRELA", false, root / "Apps" / "VINTRELA"},
        {fs::path("rel") / ".." / "Apps", false, cwd / "Apps" / "Vintrela"},
        // The registered folder is taken as registered, even without "Vintrela" at its end.
        {std::nullopt, true, root / "Elsewhere" / "Old"},
        {std::nullopt, false, root / "Program Files" / "Vintrela"},
    };
    for (const Case& c : cases) {
        State state;
        state.dir = c.dir;
        // The same registered installation is offered or withheld case by case.
        const auto existing = c.installed ? std::optional(registered) : std::nullopt;
        EXPECT_EQ(install_folder_for(state, existing), c.expected)
            << (c.dir ? c.dir->string() : "(none)") << ", installed: " << c.installed;
    }
}

TEST_F(InstallTest, AFolderThatCannotBeCreatedEndsTheInstallBeforeAnything) {
    // blocker is a file, so making blocker/sub/Vintrela fails with ENOTDIR.
    test::write_text(machine.root() / "blocker", "a file");
    const fs::path chosen = machine.root() / "blocker" / "sub";
    auto r = install_product(chosen, true, ignore_progress);
    ASSERT_FALSE(r);
    const std::string folder = (chosen / "Vintrela").string();
    // Compared exactly: the fixed text, the full folder path and the OS text for the error.
    EXPECT_EQ(r.error(),
              "Не удалось создать папку " + folder + ": " + platform::os_error_text(ENOTDIR));
    // No uninstall entry may be written after the failure.
    EXPECT_FALSE(test::key_exists(Hive::local_machine, kKey, RegView::wow64_64));
}

TEST_F(InstallTest, AnOldFolderThatResistsRemovalEndsTheInstall) {
    const fs::path folder = apps() / "Vintrela";
    test::write_text(folder / "tweaks" / "x.json", "x");
    // set_fault makes removing tweaks fail with EBUSY.
    platform::set_fault(folder / "tweaks", EBUSY);
    auto r = install_product(folder, true, ignore_progress);  // 12 attempts, 5.1 s of pauses
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Не удалось убрать старую папку " + (folder / "tweaks").string() + ": " +
                             platform::os_error_text(EBUSY));
    // The failure comes before any file is copied: Vintrela.exe is absent.
    EXPECT_FALSE(fs::exists(folder / "Vintrela.exe"));
    EXPECT_FALSE(test::key_exists(Hive::local_machine, kKey, RegView::wow64_64));
}

TEST_F(InstallTest, AFileNamedTweaksIsLeftAndStopsTheFirstEntryBelowIt) {
    const fs::path folder = apps() / "Vintrela";
    // A file where the payload expects a folder; the check at the end shows it is neither removed
    // nor overwritten.
    test::write_text(folder / "tweaks", "not a folder");
    auto r = install_product(folder, true, ignore_progress);
    ASSERT_FALSE(r);
    // The first entry below "tweaks" needs a folder inside it; the file stands in the way.
    EXPECT_EQ(r.error().rfind((folder / "tweaks").string() + "/", 0), 0u) << r.error();
    EXPECT_TRUE(r.error().ends_with(": " + platform::os_error_text(ENOTDIR))) << r.error();
    EXPECT_EQ(test::read_text(folder / "tweaks"), "not a folder");
    EXPECT_FALSE(test::key_exists(Hive::local_machine, kKey, RegView::wow64_64));
}

TEST_F(InstallTest, AStartMenuFolderThatCannotBeMadeGivesTheBareErrorText) {
    test::write_text(machine.root() / "pd-file", "x");
    // Pointing ProgramData at a file makes the Start Menu folder impossible to create.
    machine.set_env("ProgramData", (machine.root() / "pd-file").string());
    auto r = install_product(apps(), true, ignore_progress);
    ASSERT_FALSE(r);
    // Unlike the other failures, this error carries only the OS text, with no path.
    EXPECT_EQ(r.error(), platform::os_error_text(ENOTDIR));
    // The files are already in place, so shortcuts come after the files and before the registry.
    EXPECT_TRUE(fs::exists(apps() / "Vintrela" / "uninstall.exe"));
    EXPECT_FALSE(test::key_exists(Hive::local_machine, kKey, RegView::wow64_64));
}

TEST_F(InstallTest, ADesktopShortcutThatCannotBeWrittenEndsTheInstallAfterTheStartMenuOne) {
    // The public desktop folder does not exist, so the desktop shortcut cannot be written.
    machine.set_env("PUBLIC", (machine.root() / "no-such-public").string());
    auto r = install_product(apps(), true, ignore_progress);
    ASSERT_FALSE(r);
    const std::string lnk =
        (machine.root() / "no-such-public" / "Desktop" / "Vintrela.lnk").string();
    EXPECT_EQ(r.error().rfind("Не удалось создать ярлык " + lnk + ": ", 0), 0u) << r.error();
    // The Start Menu shortcut is made before the desktop one.
    EXPECT_TRUE(fs::exists(start_menu_dir() / "Vintrela.lnk"));
    EXPECT_FALSE(test::key_exists(Hive::local_machine, kKey, RegView::wow64_64));
    // Without the desktop flag the same machine installs: the missing old shortcut is no error.
    EXPECT_TRUE(install_product(apps(), false, ignore_progress));
}

TEST_F(InstallTest, AnUninstallerThatIsTheRunningProgramIsNotCopiedOverItself) {
    // Run from the install folder's own uninstall.exe: a symlink to this program stands in.
    const fs::path folder = apps() / "Vintrela";
    fs::create_directories(folder);
    // A symlink at the uninstaller's name that resolves to this running test program.
    fs::create_symlink(*platform::current_exe(), folder / "uninstall.exe");
    // Copying over the symlink's target would fail (or damage the running program); a skip
    // leaves it as it is.
    platform::set_fault(folder / "uninstall.exe", EACCES);
    // Success here shows the install saw the target was itself and never tried to write it.
    auto r = install_product(folder, false, ignore_progress);
    ASSERT_TRUE(r) << r.error();
    EXPECT_TRUE(fs::is_symlink(folder / "uninstall.exe"));
}

TEST_F(InstallTest, ALinkAtTheUninstallersNameIsReplacedNotWrittenThrough) {
    const fs::path folder = apps() / "Vintrela";
    const fs::path outside = machine.root() / "outside.txt";
    test::write_text(outside, "not yours");
    fs::create_directories(folder);
    // Writing through this link would overwrite outside.txt.
    fs::create_symlink(outside, folder / "uninstall.exe");
    auto installed = install_product(apps(), false, ignore_progress);
    ASSERT_TRUE(installed) << installed.error();
    // Compared as booleans: a failure would print a whole program.
    EXPECT_TRUE(test::read_text(outside) == "not yours");
    // The link itself is replaced by a regular file holding a copy of the running program.
    EXPECT_FALSE(fs::is_symlink(folder / "uninstall.exe"));
    EXPECT_TRUE(test::read_text(folder / "uninstall.exe") ==
                test::read_text(*platform::current_exe()));
    // Nothing of the copy is left beside it.
    EXPECT_EQ(names_in(folder), (std::set<std::string>{"Vintrela.exe", "README.txt", "tweaks",
                                                       "modules", "uninstall.exe"}));
}

TEST_F(InstallTest, WhatAKilledCopyOfTheUninstallerLeftGoesAndNothingElse) {
    const fs::path folder = apps() / "Vintrela";
    fs::create_directories(folder);
    // A real temporary file of the uninstaller copy, left by the killed child.
    const fs::path partial = killed_uninstaller_copy(folder);
    ASSERT_FALSE(partial.empty());
    // Only our own temporary files of exactly that pattern go: not other names, not a folder or
    // a link that happens to look like one.
    const std::vector<std::string> others = {".uninstall.exe.AbC12",   ".uninstall.exe.AbC1234",
                                             ".uninstall.exe.AbC12-",  "uninstall.exe.AbC123",
                                             "..uninstall.exe.AbC123", ".Vintrela.exe.AbC123",
                                             ".uninstall.exe.",        ".uninstall.exe.AbC123.x"};
    // These miss the pattern by five or seven characters instead of six, a hyphen, no leading dot,
    // two leading dots, another program's name, an empty suffix or an extra part; the folder and
    // link below match it but are not regular files.
    for (const auto& name : others) test::write_text(folder / name, "not ours");
    fs::create_directories(folder / ".uninstall.exe.Dir123");
    test::write_text(machine.root() / "elsewhere", "kept");
    // The link's target lies outside the folder and must survive too.
    fs::create_symlink(machine.root() / "elsewhere", folder / ".uninstall.exe.Lnk123");

    auto installed = install_product(folder, false, ignore_progress);
    ASSERT_TRUE(installed) << installed.error();
    // The expected set leaves out only the killed copy's partial file.
    std::set<std::string> expected = {
        "Vintrela.exe",          "README.txt",           "tweaks", "modules", "uninstall.exe",
        ".uninstall.exe.Dir123", ".uninstall.exe.Lnk123"};
    expected.insert(others.begin(), others.end());
    EXPECT_EQ(names_in(folder), expected);
    EXPECT_EQ(test::read_text(machine.root() / "elsewhere"), "kept");
}

TEST_F(InstallTest, AnEmptySinkMeansNoReports) {
    // A default-constructed ProgressSink is empty; install and uninstall must both run without
    // calling it.
    auto installed = install_product(apps(), true, ProgressSink{});
    ASSERT_TRUE(installed) << installed.error();
    EXPECT_TRUE(fs::is_regular_file(*installed / "Vintrela.exe"));
    EXPECT_TRUE(uninstall_product(*installed, false, ProgressSink{}));
    EXPECT_FALSE(fs::exists(*installed / "Vintrela.exe"));
}

TEST_F(InstallTest, RunsOnOneMachineWaitForEachOther) {
    // While another run holds the machine's run lock, an install waits; it goes on once the
    // lock is released, and it then finds the machine as the other run left it.
    auto held = platform::take_run_lock();
    ASSERT_TRUE(held) << held.error().text;
    std::atomic<bool> started = false;
    // Starts as an error so an install that never assigned it fails the test; it is read only
    // after join.
    std::expected<fs::path, std::string> installed = std::unexpected(std::string("not run"));
    std::thread second([&] {
        started = true;
        installed = install_product(apps(), false, ignore_progress);
    });
    // The install waits on the lock (the kernel lists it as a waiter), having touched nothing.
    const bool waiting =
        test::wait_until([&] { return started && test::waits_for_flock(::getpid()); });
    EXPECT_TRUE(waiting);
    // Nothing is created while the install waits.
    EXPECT_FALSE(fs::exists(apps() / "Vintrela"));
    // Releasing the lock lets the waiting install go on.
    held->reset();
    second.join();
    ASSERT_TRUE(installed) << installed.error();
    EXPECT_TRUE(fs::is_regular_file(*installed / "Vintrela.exe"));
}

}  // namespace
}  // namespace vintrela
