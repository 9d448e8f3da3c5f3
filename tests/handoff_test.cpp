// The uninstall hand-off: in this process with a stand-in program to copy, and end to end
// through the real program's installed uninstaller.
#include "main/handoff.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "install/install.h"
#include "install/process_control.h"
#include "support/run.h"
#include "support/stand_in.h"

namespace vintrela {
namespace {
namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// Writes its own path and arguments, one a line, to $HANDOFF_SEEN and ends with $HANDOFF_EXIT
// (or kills itself with $HANDOFF_SIGNAL).
constexpr char kStandInProgram[] =
    "#!/bin/sh\n"
    "printf '%s\\n' \"$0\" \"$@\" > \"$HANDOFF_SEEN.tmp\" && mv \"$HANDOFF_SEEN.tmp\" "
    "\"$HANDOFF_SEEN\"\n"
    "[ -n \"$HANDOFF_SIGNAL\" ] && kill -\"$HANDOFF_SIGNAL\" $$\n"
    "exit \"${HANDOFF_EXIT:-0}\"\n";

// Splits on '\n'. A last line without a newline is kept, and a final newline adds no empty line:
// "a\n\nb\n" gives "a", "", "b".
Lines lines_of(const std::string& text) {
    Lines out;
    for (std::size_t at = 0; at < text.size();) {
        const auto end = text.find('\n', at);
        out.push_back(text.substr(at, end - at));
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return out;
}

// Each test puts an uninstall.exe script in Program Files/Vintrela, and the hand-off copy writes
// what it saw to seen.txt. Tests read its path and arguments back from that file.
class HandOff : public ::testing::Test {
  protected:
    test::StandIn machine;
    fs::path folder;  // where the stand-in uninstaller lives
    fs::path program;
    fs::path seen;

    void SetUp() override {
        folder = machine.root() / "Program Files" / "Vintrela";
        program = folder / "uninstall.exe";
        test::write_text(program, kStandInProgram);
        // owner_all replaces the mode, so only the owner can read, write and run the program.
        fs::permissions(program, fs::perms::owner_all);
        seen = machine.root() / "seen.txt";
        machine.set_env("HANDOFF_SEEN", seen.string());
    }

    // The copy's file name, as every hand-off of this process gives it.
    std::string copy_name() const {
        // Includes this process's id, so two hand-offs from the same process give their copies the
        // same file name.
        return "Vintrela-uninstall-" + std::to_string(::getpid()) + ".exe";
    }
    // Where the copy used to be written: straight into the temporary folder.
    fs::path old_copy() const { return machine.temp() / copy_name(); }
    Lines seen_lines() const { return lines_of(test::read_text(seen)); }
    // The path the copy ran from, checked to lie in a hand-off folder of its own.
    fs::path seen_copy() const {
        // The copy's own folder must sit directly in the temporary folder and carry the hand-off
        // prefix.
        const fs::path copy = seen_lines().at(0);
        EXPECT_EQ(copy.filename(), copy_name());
        EXPECT_EQ(copy.parent_path().parent_path(), machine.temp());
        EXPECT_TRUE(copy.parent_path().filename().string().starts_with("Vintrela-uninstall-"))
            << copy;
        return copy;
    }
    Lines seen_args() const {
        const Lines all = seen_lines();
        // Drops the first line, which is the path the copy ran as.
        return Lines(all.begin() + 1, all.end());
    }
    // The hand-off folders in the temporary folder.
    std::vector<fs::path> handoff_folders() const {
        std::vector<fs::path> out;
        for (const auto& e : fs::directory_iterator(machine.temp())) {
            // Symlinks are skipped, so a link carrying the prefix is not counted as a hand-off
            // folder.
            if (e.is_directory() && !e.is_symlink() &&
                e.path().filename().string().starts_with("Vintrela-uninstall-")) {
                out.push_back(e.path());
            }
        }
        return out;
    }
};

TEST_F(HandOff, ASilentRunWaitsForTheCopyAndEndsWithItsExitCode) {
    State state;
    // Passive and relaunch are set too, but the expected arguments below show they are not passed
    // on; only the folder, /S and --purge are.
    state.uninstall = state.silent = state.purge = state.passive = state.relaunch = true;
    state.dir = machine.root() / "D Apps" / "Vintrela";
    const struct {
        const char* exit;
        const char* signal;
        int code;
    } cases[] = {
        {"0", "", 0}, {"1", "", 1}, {"7", "", 7}, {"0", "KILL", 128 + 9}, {"0", "TERM", 128 + 15}};
    for (const auto& c : cases) {
        machine.set_env("HANDOFF_EXIT", c.exit);
        machine.set_env("HANDOFF_SIGNAL", c.signal);
        fs::remove(seen);
        EXPECT_EQ(relaunch_from_temp(state, program), c.code) << c.exit << c.signal;
        seen_copy();
        EXPECT_EQ(seen_args(),
                  (Lines{"--uninstall", "--child", "--dir", state.dir->string(), "/S", "--purge"}));
    }
}

TEST_F(HandOff, AWindowedRunStartsTheCopyWithTheProgramsFolderAndEndsAtOnce) {
    State state;
    state.uninstall = true;
    machine.set_env("HANDOFF_EXIT", "5");  // not waited for
    // A windowed run does not wait: it returns 0 at once even though the copy ends with 5.
    EXPECT_EQ(relaunch_from_temp(state, program), 0);
    // The copy runs on its own, so the test polls for seen. The script writes a temporary file and
    // moves it into place, so once seen exists it is complete.
    ASSERT_TRUE(test::wait_until([&] { return fs::exists(seen); }, 5));
    EXPECT_EQ(seen_args(), (Lines{"--uninstall", "--child", "--dir", folder.string()}));
    EXPECT_EQ(test::read_text(seen_copy()), kStandInProgram);
}

// The copy runs with the program's rights, so it goes where nobody else can put anything: a
// folder made new for it, with a name of its own, that only this user can enter.
TEST_F(HandOff, TheCopyLandsInAFreshPrivateFolderOfItsOwn) {
    // A folder that already has the hand-off prefix, which neither run may reuse or write into.
    const fs::path earlier = machine.temp() / "Vintrela-uninstall-earlier";
    fs::create_directories(earlier);
    State state;
    state.uninstall = state.silent = true;
    std::vector<fs::path> used;
    for (int run = 0; run < 2; ++run) {
        ASSERT_EQ(relaunch_from_temp(state, program), 0);
        const fs::path copy = seen_copy();
        const fs::path own = copy.parent_path();
        struct stat st {};
        // lstat does not follow a symlink, so the check applies to the folder entry itself. The
        // 07777 mask also takes in the setuid, setgid and sticky bits, which must all be clear.
        ASSERT_EQ(::lstat(own.c_str(), &st), 0) << own;
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 07777, 0700u) << own;
        EXPECT_EQ(st.st_uid, ::geteuid());
        EXPECT_EQ(test::read_text(copy), kStandInProgram);
        EXPECT_EQ(::access(copy.c_str(), X_OK), 0) << "the copy stays runnable";
        EXPECT_NE(own, earlier) << "an existing folder is never taken";
        used.push_back(own);
    }
    EXPECT_NE(used[0], used[1]) << "every hand-off makes its own folder";
    // The earlier folder is still empty after both runs.
    EXPECT_TRUE(fs::is_empty(earlier));
}

TEST_F(HandOff, WhatStandsAtTheCopysOldNameIsNeitherWrittenNorRun) {
    const fs::path victim = machine.root() / "victim.exe";
    test::write_text(victim, "#!/bin/sh\necho planted > \"$HANDOFF_SEEN\"\n");
    fs::permissions(victim, fs::perms::owner_all);
    // A symlink at the old copy path leads to a script that would write "planted" if it ran.
    fs::create_symlink(victim, old_copy());
    State state;
    state.uninstall = state.silent = true;
    EXPECT_EQ(relaunch_from_temp(state, program), 0);
    EXPECT_NE(test::read_text(seen), "planted\n");
    EXPECT_NE(fs::path(seen_lines().at(0)), old_copy());
    seen_copy();
    // The link is still there and still a link, and the victim's text is unchanged.
    EXPECT_TRUE(fs::is_symlink(old_copy()));
    EXPECT_EQ(test::read_text(victim), "#!/bin/sh\necho planted > \"$HANDOFF_SEEN\"\n");
}

TEST_F(HandOff, AStaleCopyIsLeftAloneAndTheNewOneKeepsTheRunBit) {
    // Without the run bit; the new copy, written elsewhere, must still be runnable.
    test::write_text(old_copy(), "an earlier run's copy");
    fs::permissions(old_copy(), fs::perms::owner_read | fs::perms::owner_write);
    State state;
    state.uninstall = state.silent = true;
    EXPECT_EQ(relaunch_from_temp(state, program), 0);
    const fs::path copy = seen_copy();
    EXPECT_EQ(test::read_text(copy), kStandInProgram);
    EXPECT_EQ(::access(copy.c_str(), X_OK), 0);
    EXPECT_EQ(test::read_text(old_copy()), "an earlier run's copy");
}

TEST_F(HandOff, EveryFailureMeansNoHandOff) {
    State state;
    state.uninstall = state.silent = true;
    // With no program path, or a bare file name without a parent folder, there is no hand-off.
    EXPECT_EQ(relaunch_from_temp(state, std::nullopt), std::nullopt) << "no program path";
    EXPECT_EQ(relaunch_from_temp(state, fs::path("uninstall.exe")), std::nullopt) << "no parent";

    // The temporary folder comes from TMPDIR; a missing one is not created.
    machine.set_env("TMPDIR", (machine.root() / "no-such-temp").string());
    EXPECT_EQ(relaunch_from_temp(state, program), std::nullopt) << "temporary folder missing";
    EXPECT_FALSE(fs::exists(machine.root() / "no-such-temp"));

    machine.set_env("TMPDIR", machine.temp().string());
    EXPECT_EQ(relaunch_from_temp(state, folder / "missing.exe"), std::nullopt) << "nothing to copy";
    // When the program is missing, no hand-off folder is left behind.
    EXPECT_TRUE(handoff_folders().empty()) << "nothing is left to remove";

    // Once the run bit is gone the copy cannot start, yet its folder and file stay in the
    // temporary folder.
    fs::permissions(program, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(relaunch_from_temp(state, program), std::nullopt) << "the copy cannot start";
    const auto left = handoff_folders();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_TRUE(fs::exists(left[0] / copy_name())) << "the copy stays in the temporary folder";
    EXPECT_FALSE(fs::exists(seen));
}

TEST_F(HandOff, TheFolderHandedOver) {
    const auto installed = install_product(machine.root() / "Apps", false, ignore_progress);
    ASSERT_TRUE(installed);
    const fs::path download = machine.root() / "Downloads" / "setup.exe";
    State state;
    state.uninstall = true;
    // The uninstaller's own folder is used even though the registered installation is under Apps.
    // For a program elsewhere, the registered installation is used. A --dir overrides both, and
    // with nothing registered the program's parent folder is used. A bare file name gives nothing.
    EXPECT_EQ(handoff_folder(state, program), folder) << "the installed uninstaller's own";
    EXPECT_EQ(handoff_folder(state, download), *installed) << "the registered installation";
    state.dir = machine.root() / "Given";
    EXPECT_EQ(handoff_folder(state, download), state.dir) << "--dir wins";
    stop_product();
    fs::remove_all(*installed);
    state.dir.reset();
    EXPECT_EQ(handoff_folder(state, download), download.parent_path()) << "nothing found";
    EXPECT_EQ(handoff_folder(state, "setup.exe"), std::nullopt);
}

// Exit codes pass through unchanged; a failed wait, such as ECHILD, gives no code.
TEST(ChildExitCode, TheCodeOrNoneWhenWaitingFailed) {
    EXPECT_EQ(child_exit_code(0), 0);
    EXPECT_EQ(child_exit_code(1), 1);
    EXPECT_EQ(child_exit_code(255), 255);
    EXPECT_EQ(child_exit_code(std::unexpected(platform::IoError{ECHILD, "x", false})),
              std::nullopt);
}

// ---- end to end: the installed uninstaller of the real program ---------------------------------

class HandOffRun : public ::testing::Test {
  protected:
    test::StandIn machine;
    // VINTRELA_SETUP_EXE is the path of the built setup program, which SetUp runs with /S before
    // each test.
    const fs::path setup = VINTRELA_SETUP_EXE;
    fs::path folder() const { return machine.root() / "Program Files" / "Vintrela"; }
    // One CRLF-ended line per run, giving the version and the outcome.
    std::string log() const { return test::read_text(machine.temp() / "Vintrela-setup.log"); }
    // Counts any leftover entry with the hand-off prefix, file or folder.
    bool copies_left() const {
        for (const auto& e : fs::directory_iterator(machine.temp())) {
            if (e.path().filename().string().starts_with("Vintrela-uninstall-")) return true;
        }
        return false;
    }
    void SetUp() override { ASSERT_EQ(test::run_program(setup, {"/S"}).exit_code, 0); }
    void TearDown() override { stop_product(); }
};

TEST_F(HandOffRun, TheSilentUninstallerLeavesNothingBehindOnceItsCopyHasCleanedUp) {
    auto r = test::run_program(folder() / "uninstall.exe", {"/S"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(log(), "0.6.54: ok\r\n");
    // The copy finishes after the first process has ended, so the test polls up to the limit for
    // both the program folder and the copies to go. Program Files itself must remain.
    EXPECT_TRUE(test::wait_until([&] { return !fs::exists(folder()) && !copies_left(); }, 8));
    EXPECT_TRUE(fs::exists(folder().parent_path()));
}

TEST_F(HandOffRun, TheFirstProcessEndsWithTheCopysFailure) {
    // Sets a fault on Vintrela.exe through VINTRELA_FAULTS, so that the copy's uninstall fails.
    machine.set_env("VINTRELA_FAULTS", "16:" + (folder() / "Vintrela.exe").string());
    auto r = test::run_program(folder() / "uninstall.exe", {"/S"});
    // The first process ends with the copy's code 1, and the log gives the failure message.
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(
        log(),
        "0.6.54: Не удалось удалить: Vintrela.exe — файлы заняты, перезагрузи ПК и повтори\r\n");
    EXPECT_TRUE(fs::exists(folder() / "Vintrela.exe"));
    EXPECT_TRUE(test::wait_until([&] { return !copies_left(); }, 8)) << "the copy still goes";
}

TEST_F(HandOffRun, WithoutAUsableTemporaryFolderTheUninstallRunsInTheFirstProcess) {
    // With TMPDIR pointing nowhere, the uninstall runs in the first process and still succeeds.
    machine.set_env("TMPDIR", (machine.root() / "no-such-temp").string());
    auto r = test::run_program(folder() / "uninstall.exe", {"/S"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_FALSE(fs::exists(folder() / "Vintrela.exe"));
    EXPECT_FALSE(fs::exists(machine.root() / "no-such-temp")) << "no copy was made anywhere";
}

}  // namespace
}  // namespace vintrela
