// The unattended runs, through the real program on a fresh stand-in machine.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "base/product.h"
#include "install/paths.h"
#include "install/process_control.h"
#include "install/silent.h"
#include "install/system_checks.h"
#include "install/uninstall_entry.h"
#include "platform/posix/host_seams.h"
#include "platform/registry.h"
#include "platform/run_lock.h"
#include "support/process_guard.h"
#include "support/registry_view.h"
#include "support/run.h"
#include "support/stand_in.h"

namespace vintrela {
namespace {
namespace fs = std::filesystem;
using platform::Hive;
using platform::RegView;

// Runs the built setup program end to end on a fresh machine root for each test and checks the
// files, shortcuts, registry keys, exit codes and the one-line log in the temporary folder.
// SilentRun points LOCALAPPDATA inside that root. Most tests launch the setup as a child process
// through setup() or run_program. One test calls run_silent in this process instead, so that it
// can shorten the registry lock wait. CopyWithoutWindow first installs, then puts a copy of the
// setup in its own temporary folder and clears the display variables, so that copy runs with no
// window.
const fs::path kSetup = VINTRELA_SETUP_EXE;
const std::string kKey(UNINSTALL_KEY);

class SilentRun : public ::testing::Test {
  protected:
    test::StandIn machine;
    fs::path local;

    void SetUp() override {
        // LOCALAPPDATA is pointed inside the machine root so the purge test can check that the
        // product's data folders there are removed.
        local = machine.root() / "Users" / "me" / "AppData" / "Local";
        machine.set_env("LOCALAPPDATA", local.string());
    }
    // Stops any product that a relaunch left running, so it cannot outlive its test's machine.
    void TearDown() override { stop_product(); }

    fs::path default_folder() const { return machine.root() / "Program Files" / "Vintrela"; }
    // Each run rewrites this file whole, so it holds only the last run's line, ending in CRLF.
    std::string log() const { return test::read_text(machine.temp() / "Vintrela-setup.log"); }
    test::RunResult setup(const std::vector<std::string>& args) {
        return test::run_program(kSetup, args);
    }
};

TEST_F(SilentRun, InstallsIntoProgramFilesWithADesktopShortcutAndLogsOk) {
    auto r = setup({"/S"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(log(), "0.6.54: ok\r\n");
    // Twelve bytes: the six-character version, a colon, a blank, "ok" and the two bytes of CRLF,
    // so nothing comes before or after the line.
    EXPECT_EQ(log().size(), 12u);
    EXPECT_TRUE(fs::is_regular_file(default_folder() / "Vintrela.exe"));
    EXPECT_TRUE(fs::is_regular_file(default_folder() / "uninstall.exe"));
    EXPECT_TRUE(desktop_shortcut_exists());
    EXPECT_TRUE(test::key_exists(Hive::local_machine, kKey, RegView::wow64_64));
    EXPECT_FALSE(product_running());
}

TEST_F(SilentRun, FolderGivenInSeveralBlankSeparatedArgumentsGetsVintrelaAppended) {
    // The folder is split over three arguments; the setup joins them with blanks into <root>/My
    // Apps Here and appends Vintrela, so the default folder is never made.
    auto r = setup({"/S", "/D=" + (machine.root() / "My").string(), "Apps", "Here"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(fs::is_regular_file(machine.root() / "My Apps Here" / "Vintrela" / "Vintrela.exe"));
    EXPECT_FALSE(fs::exists(default_folder()));
}

TEST_F(SilentRun, AFolderWithDotsIsResolvedByItsTextAndRegisteredSo) {
    const fs::path apps = machine.root() / "x" / "Apps" / "Vintrela";
    // The path's text is folded before use, so x/none/../Apps becomes x/Apps without x/none ever
    // being created, and InstallLocation records the folded path with Vintrela appended.
    auto r = setup({"/S", "/D=" + (machine.root() / "x" / "none" / ".." / "Apps").string()});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(fs::is_regular_file(apps / "Vintrela.exe"));
    EXPECT_FALSE(fs::exists(machine.root() / "x" / "none"));
    auto key = platform::reg_open_key(Hive::local_machine, kKey, RegView::wow64_64);
    ASSERT_TRUE(key);
    EXPECT_EQ(read_reg_text(*key, "InstallLocation"), apps.string());
}

// In this process, so that the lock's wait can be short.
TEST_F(SilentRun, AStoreHeldByAnotherProgramEndsTheRunWithinOneWaitThatItNames) {
    const fs::path lock_file = machine.root() / "registry" / "store.lock";
    fs::create_directories(lock_file.parent_path());
    // This process takes an exclusive flock on store.lock and keeps it through the whole run, as
    // another program holding the registry store would.
    const int held = ::open(lock_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    // Long beside the rest of the run, so that one wait and several tell apart on a loaded machine.
    const auto wait = std::chrono::seconds(15);
    // Set before run_silent so that each registry call gives up after 15 seconds instead of
    // waiting on.
    platform::set_registry_lock_wait(wait);
    State state;
    state.silent = true;
    state.dir = machine.root() / "Apps";
    const auto start = std::chrono::steady_clock::now();
    const int code = run_silent(state);
    const auto took = std::chrono::steady_clock::now() - start;
    // Reset to zero before the checks, so later tests in this process do not inherit the long
    // wait.
    platform::set_registry_lock_wait(std::chrono::milliseconds(0));
    ::close(held);

    EXPECT_EQ(code, 1);
    // The lookup's two views and the entry's two writes would each wait as long again.
    EXPECT_LT(took, 2 * wait);
    // The message names the store file, not the lock file, and gives the wait in whole seconds.
    const std::string store = (machine.root() / "registry" / "store.json").string();
    EXPECT_EQ(log(), "0.6.54: Нет доступа к реестру: The registry store " + store +
                         " is locked by another program; gave up after 15 seconds\r\n");
}

TEST_F(SilentRun, AnUpdateRunFromAFolderItReplacesChangesNothingAndSaysWhy) {
    ASSERT_EQ(setup({"/S"}).exit_code, 0);
    const fs::path folder = default_folder();
    // Kept as text to prove that a refused update leaves the old uninstaller byte for byte.
    const std::string uninstaller = test::read_text(folder / "uninstall.exe");
    for (const char* inside : {"modules", "tweaks/i18n"}) {
        SCOPED_TRACE(inside);
        // A copy of the setup placed inside a subfolder that the update would replace.
        const fs::path self = folder / inside / "setup.exe";
        fs::copy_file(kSetup, self);
        // Rewritten each round as a file the update would replace, so its survival shows that
        // nothing was removed.
        test::write_text(folder / "README.txt", "the user's own notes");
        auto r = test::run_program(self, {"/S"});
        EXPECT_EQ(r.exit_code, 1) << r.err;
        // The folder named in the message is the top-level one under the install: for tweaks/i18n
        // the first path element gives folder/tweaks.
        const std::string replaced = (folder / fs::path(inside).begin()->string()).string();
        EXPECT_EQ(log(), "0.6.54: Не удалось убрать старую папку " + replaced +
                             ": из неё запущена сама программа установки, запусти её из другой "
                             "папки\r\n");
        EXPECT_TRUE(fs::is_regular_file(self));
        EXPECT_EQ(test::read_text(folder / "README.txt"), "the user's own notes");
        EXPECT_TRUE(test::read_text(folder / "uninstall.exe") == uninstaller);
        // Removed so the next round and the final run start from the same install.
        fs::remove(self);
    }
    // From the install folder itself, beside what it replaces, the update works.
    fs::copy_file(kSetup, folder / "setup.exe");
    auto r = test::run_program(folder / "setup.exe", {"/S"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(log(), "0.6.54: ok\r\n");
    // The README no longer holds the user's text, which shows that the run from the install folder
    // did replace the old content.
    EXPECT_NE(test::read_text(folder / "README.txt"), "the user's own notes");
}

TEST_F(SilentRun, AnUpdateKeepsADesktopShortcutTheUserDeleted) {
    ASSERT_EQ(setup({"/S"}).exit_code, 0);
    // With the desktop shortcut deleted, the /P update must not bring it back, while the Start
    // menu shortcut is still written.
    fs::remove(public_desktop_shortcut());
    ASSERT_EQ(setup({"/S", "/P"}).exit_code, 0);
    EXPECT_FALSE(desktop_shortcut_exists());
    EXPECT_TRUE(fs::exists(start_menu_dir() / "Vintrela.lnk"));
}

TEST_F(SilentRun, RelaunchStartsTheProductWhichOutlivesTheSetup) {
    auto r = setup({"/S", "/R"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(log(), "0.6.54: ok\r\n");
    // Polled until the product runs, since /R starts it beside the setup, which may already have
    // exited.
    EXPECT_TRUE(test::wait_until([] { return product_running(); }, 5));
    // Stopped here so the next check proves it can be ended; TearDown would stop it anyway.
    stop_product();
    EXPECT_FALSE(product_running());
}

TEST_F(SilentRun, UninstallWithPurgeRemovesEverythingThenASecondOneFindsNothing) {
    ASSERT_EQ(setup({"/S"}).exit_code, 0);
    // Maker keys are made in both hives, and the uninstall key in the 32-bit view as well, so the
    // purge is shown to clear all of them.
    for (Hive root : {Hive::local_machine, Hive::current_user}) {
        ASSERT_TRUE(
            platform::reg_create_key(root, std::string(MAKER_PRODUCT_KEY), RegView::default_view));
    }
    ASSERT_TRUE(platform::reg_create_key(Hive::local_machine, kKey, RegView::wow64_32));
    // Files in both local data folders, which the purge is expected to remove.
    test::write_text(local / "Vintrela" / "log.txt", "l");
    test::write_text(local / "dev.quorbel.vintrela" / "b", "b");

    auto r = setup({"/S", "--uninstall", "--purge"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(log(), "0.6.54: ok\r\n");
    EXPECT_FALSE(fs::exists(default_folder()));
    EXPECT_FALSE(fs::exists(start_menu_dir()));
    EXPECT_FALSE(fs::exists(public_desktop_shortcut()));
    EXPECT_FALSE(test::key_exists(Hive::local_machine, kKey, RegView::wow64_64));
    EXPECT_FALSE(test::key_exists(Hive::local_machine, kKey, RegView::wow64_32));
    for (Hive root : {Hive::local_machine, Hive::current_user}) {
        // The test expects MAKER_KEY itself to be gone in both hives, not just the product key
        // made above.
        EXPECT_FALSE(test::key_exists(root, std::string(MAKER_KEY), RegView::default_view));
    }
    EXPECT_FALSE(fs::exists(local / "Vintrela"));
    EXPECT_FALSE(fs::exists(local / "dev.quorbel.vintrela"));

    // With nothing installed, the second uninstall exits with 1, and its not-found line replaces
    // the earlier ok.
    auto again = setup({"/S", "--uninstall"});
    EXPECT_EQ(again.exit_code, 1);
    EXPECT_EQ(log(), "0.6.54: Vintrela не найдена\r\n");
}

TEST_F(SilentRun, TheInstalledUninstallerRemovesTheProductByItsOwnName) {
    ASSERT_EQ(setup({"/S"}).exit_code, 0);
    // The installed uninstaller gets only /S and no --uninstall; the test expects its file name
    // alone to select the uninstall.
    auto r = test::run_program(default_folder() / "uninstall.exe", {"/S"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_FALSE(fs::exists(default_folder() / "Vintrela.exe"));
    EXPECT_FALSE(test::key_exists(Hive::local_machine, kKey, RegView::wow64_64));
}

TEST_F(SilentRun, ALockedProductFileFailsTheUninstallWithItsName) {
    ASSERT_EQ(setup({"/S"}).exit_code, 0);
    // VINTRELA_FAULTS names the product's executable so that its removal fails; the test expects
    // exit 1, a message naming Vintrela.exe, the file left in place and the uninstall key removed
    // anyway.
    machine.set_env("VINTRELA_FAULTS", "16:" + (default_folder() / "Vintrela.exe").string());
    auto r = setup({"/S", "--uninstall"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(
        log(),
        "0.6.54: Не удалось удалить: Vintrela.exe — файлы заняты, перезагрузи ПК и повтори\r\n");
    EXPECT_TRUE(fs::exists(default_folder() / "Vintrela.exe"));
    EXPECT_FALSE(test::key_exists(Hive::local_machine, kKey, RegView::wow64_64));
}

TEST_F(SilentRun, AMissingOrReadOnlyTemporaryFolderOnlyCostsTheLog) {
    // A temporary folder that does not exist costs only the log: the install still succeeds and
    // the setup does not create the folder.
    machine.set_env("TMPDIR", (machine.root() / "no-such-temp").string());
    auto r = setup({"/S"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(fs::is_regular_file(default_folder() / "Vintrela.exe"));
    EXPECT_FALSE(fs::exists(machine.root() / "no-such-temp"));

    // A log file that cannot be opened for writing (a folder in its place) is skipped too.
    machine.set_env("TMPDIR", machine.temp().string());
    fs::create_directories(machine.temp() / "Vintrela-setup.log");
    auto again = setup({"/S", "--uninstall"});
    // The uninstall still succeeds, and the directory at the log's name is left as it was.
    EXPECT_EQ(again.exit_code, 0) << again.err;
    EXPECT_TRUE(fs::is_directory(machine.temp() / "Vintrela-setup.log"));
}

TEST_F(SilentRun, TwoRunsLeaveOnlyTheSecondLine) {
    // Nothing is installed yet, so this uninstall fails and writes a not-found line for the second
    // run to overwrite.
    ASSERT_EQ(setup({"/S", "--uninstall"}).exit_code, 1);
    ASSERT_EQ(setup({"/S"}).exit_code, 0);
    EXPECT_EQ(log(), "0.6.54: ok\r\n");
}

TEST_F(SilentRun, TheTemporaryCopyCleansUpAfterItselfOnceItHasEnded) {
    ASSERT_EQ(setup({"/S"}).exit_code, 0);
    test::write_text(default_folder() / "mine.txt", "the user's");
    // A copy of the setup in the temporary folder plays the uninstaller's temporary copy; --child
    // and --dir hand it the install folder.
    const fs::path copy = machine.temp() / "Vintrela-uninstall-4242.exe";
    fs::copy_file(kSetup, copy);
    // A data folder with content, which the copy is expected to remove along with itself.
    fs::create_directories(machine.temp() / "Vintrela-setup-webview" / "cache");

    auto r = test::run_program(
        copy, {"--uninstall", "--child", "--dir", default_folder().string(), "/S"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // The copy's file goes only after its process has ended, so it is polled with a limit of 8.
    EXPECT_TRUE(test::wait_until([&] { return !fs::exists(copy); }, 8));
    EXPECT_FALSE(fs::exists(machine.temp() / "Vintrela-setup-webview"));
    // The folder holds the user's file, so it stays; everything of ours is gone.
    EXPECT_TRUE(fs::exists(default_folder() / "mine.txt"));
    EXPECT_FALSE(fs::exists(default_folder() / "uninstall.exe"));
}

// A silent run makes no data folder, so what stands at its name and is not a folder of ours
// (a link here, left by someone else) stays, as does what it leads to.
TEST_F(SilentRun, TheTemporaryCopyLeavesWhatAnotherPutAtTheDataFolderName) {
    ASSERT_EQ(setup({"/S"}).exit_code, 0);
    const fs::path copy = machine.temp() / "Vintrela-uninstall-4243.exe";
    fs::copy_file(kSetup, copy);
    const fs::path elsewhere = machine.root() / "elsewhere";
    test::write_text(elsewhere / "theirs.txt", "theirs");
    // A directory link at the data folder's name, leading to a folder that holds another's file.
    fs::create_directory_symlink(elsewhere, machine.temp() / "Vintrela-setup-webview");

    auto r = test::run_program(
        copy, {"--uninstall", "--child", "--dir", default_folder().string(), "/S"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(test::wait_until([&] { return !fs::exists(copy); }, 8));
    EXPECT_FALSE(fs::exists(default_folder()));  // the cleanup has run to its end
    EXPECT_TRUE(fs::is_symlink(machine.temp() / "Vintrela-setup-webview"));
    EXPECT_EQ(test::read_text(elsewhere / "theirs.txt"), "theirs");
}

// Without "/S" the program takes the windowed road; with no display to open the window on, the
// build fails, the error box (text on standard error there) reports it and the exit code is 0.
TEST_F(SilentRun, WithoutTheSilentSwitchAndNoDisplayTheWindowCannotOpenAndNothingIsInstalled) {
    // With neither display variable set, no window can be opened.
    machine.set_env("DISPLAY", std::nullopt);
    machine.set_env("WAYLAND_DISPLAY", std::nullopt);
    auto r = setup({});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_NE(r.err.find("Не удалось открыть окно установки: "), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(default_folder()));
    // The windowed run leaves no log in the temporary folder.
    EXPECT_FALSE(fs::exists(machine.temp() / "Vintrela-setup.log"));
}

// The temporary copy's windowed run can end without ever opening its window: at the WebView2
// question, or when the window cannot be built. It uninstalled nothing, but it still removes
// itself, its hand-off folder and the data folder once it has ended; the install stays whole.
class CopyWithoutWindow : public SilentRun {
  protected:
    // own is the copy's private folder; the whole folder, not only the copy, is expected to
    // vanish.
    fs::path own, copy;
    void SetUp() override {
        SilentRun::SetUp();
        ASSERT_EQ(setup({"/S"}).exit_code, 0);
        own = machine.temp() / "Vintrela-uninstall-Ab12Cd";
        copy = own / "Vintrela-uninstall-4242.exe";
        fs::create_directories(own);
        fs::copy_file(kSetup, copy);
        fs::create_directories(machine.temp() / "Vintrela-setup-webview" / "cache");
        machine.set_env("DISPLAY", std::nullopt);
        machine.set_env("WAYLAND_DISPLAY", std::nullopt);
        // The message box answer is cleared so each test sets it on purpose, and the display
        // variables are unset so no window opens.
        machine.set_env("VINTRELA_MSGBOX_ANSWER", std::nullopt);
    }
    test::RunResult run_copy() {
        return test::run_program(copy,
                                 {"--uninstall", "--child", "--dir", default_folder().string()});
    }
    // Polls with a limit of 15 for the copy's folder to vanish, then checks that the data folder
    // is gone while the product, the uninstaller and the uninstall key remain.
    void expect_copy_gone_and_install_whole() {
        EXPECT_TRUE(test::wait_until([&] { return !fs::exists(own); }, 15)) << "the copy stays";
        EXPECT_FALSE(fs::exists(machine.temp() / "Vintrela-setup-webview"));
        EXPECT_TRUE(fs::is_regular_file(default_folder() / "Vintrela.exe"));
        EXPECT_TRUE(fs::is_regular_file(default_folder() / "uninstall.exe"));
        EXPECT_TRUE(test::key_exists(Hive::local_machine, kKey, RegView::wow64_64));
    }
};

TEST_F(CopyWithoutWindow, DeclinedAtTheWebView2Question) {
    // Deleting the EdgeUpdate client key for the WebView2 runtime makes the setup raise its
    // WebView2 question, and the answer "no" declines it.
    ASSERT_TRUE(
        platform::reg_delete_tree(Hive::local_machine,
                                  "SOFTWARE\\WOW6432Node\\Microsoft\\EdgeUpdate\\Clients\\" +
                                      std::string(WEBVIEW2_RUNTIME_GUID),
                                  RegView::default_view));
    machine.set_env("VINTRELA_MSGBOX_ANSWER", "no");
    // A windowed run that is not the copy keeps its file on the same road.
    const fs::path first = machine.temp() / "setup-first.exe";
    fs::copy_file(kSetup, first);
    EXPECT_EQ(test::run_program(first, {}).exit_code, 0);

    auto r = run_copy();
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_NE(r.err.find("Microsoft Edge WebView2"), std::string::npos) << r.err;
    expect_copy_gone_and_install_whole();
    // The first run's file remains, unlike the copy's.
    EXPECT_TRUE(fs::exists(first));
}

TEST_F(CopyWithoutWindow, StoppedByTheBuildErrorBox) {
    // With the display unset, the window build fails and the error box's text reaches standard
    // error.
    auto r = run_copy();
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_NE(r.err.find("Не удалось открыть окно установки: "), std::string::npos) << r.err;
    expect_copy_gone_and_install_whole();
}

TEST_F(SilentRun, ALinkAtTheLogsNameIsReplacedNotWrittenThrough) {
    const fs::path outside = machine.root() / "precious.txt";
    test::write_text(outside, "keep me");
    // A symlink at the log's name leads to a file outside the temporary folder.
    fs::create_symlink(outside, machine.temp() / "Vintrela-setup.log");
    auto r = setup({"/S"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // The target keeps its text, and the link is replaced by a plain log file.
    EXPECT_EQ(test::read_text(outside), "keep me");
    EXPECT_FALSE(fs::is_symlink(machine.temp() / "Vintrela-setup.log"));
    EXPECT_EQ(log(), "0.6.54: ok\r\n");
}

TEST_F(SilentRun, ARunThatIsKilledLeavesNoOldSuccessInTheLog) {
    test::write_text(machine.temp() / "Vintrela-setup.log", "0.6.54: ok\r\n");
    // The run is held at its start by another run's lock, then killed there.
    auto held = platform::take_run_lock();
    ASSERT_TRUE(held) << held.error().text;
    // Created before the fork so the child inherits its marker and is killed when the guard leaves
    // scope, even if a check fails.
    test::ProcessGuard guard;
    const pid_t run = ::fork();
    ASSERT_GE(run, 0);
    if (run == 0) {
        const std::string exe = kSetup.string();
        ::execl(exe.c_str(), exe.c_str(), "/S", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Polled until /proc/locks shows the child waiting for a flock, so the kill lands while the
    // child is held at the lock.
    EXPECT_TRUE(test::wait_until([&] { return test::waits_for_flock(run); }));
    ::kill(run, SIGKILL);
    int status = 0;
    // Reaped so that no zombie remains.
    ASSERT_EQ(::waitpid(run, &status, 0), run);
    // The old ok line must be gone and nothing installed, so the run removed the earlier log
    // before it waited for the lock.
    EXPECT_FALSE(fs::exists(machine.temp() / "Vintrela-setup.log"));
    EXPECT_FALSE(fs::exists(default_folder()));
}

}  // namespace
}  // namespace vintrela
