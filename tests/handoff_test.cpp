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
    "printf '%s\\n' \"$0\" \"$@\" > \"$HANDOFF_SEEN.tmp\" && mv \"$HANDOFF_SEEN.tmp\" \"$HANDOFF_SEEN\"\n"
    "[ -n \"$HANDOFF_SIGNAL\" ] && kill -\"$HANDOFF_SIGNAL\" $$\n"
    "exit \"${HANDOFF_EXIT:-0}\"\n";

Lines lines_of(const std::string& text) {
    Lines out;
    for (std::size_t at = 0; at < text.size();) {
        const auto end = text.find('\n', at);
        out.push_back(text.substr(at, end - at));
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return out;
}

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
        fs::permissions(program, fs::perms::owner_all);
        seen = machine.root() / "seen.txt";
        machine.set_env("HANDOFF_SEEN", seen.string());
    }

    fs::path copy() const {
        return machine.temp() / ("Vintrela-uninstall-" + std::to_string(::getpid()) + ".exe");
    }
    Lines seen_lines() const { return lines_of(test::read_text(seen)); }
};

TEST_F(HandOff, ASilentRunWaitsForTheCopyAndEndsWithItsExitCode) {
    State state;
    state.uninstall = state.silent = state.purge = state.passive = state.relaunch = true;
    state.dir = machine.root() / "D Apps" / "Vintrela";
    const struct {
        const char* exit;
        const char* signal;
        int code;
    } cases[] = {{"0", "", 0}, {"1", "", 1}, {"7", "", 7}, {"0", "KILL", 128 + 9}, {"0", "TERM", 128 + 15}};
    for (const auto& c : cases) {
        machine.set_env("HANDOFF_EXIT", c.exit);
        machine.set_env("HANDOFF_SIGNAL", c.signal);
        fs::remove(seen);
        EXPECT_EQ(relaunch_from_temp(state, program), c.code) << c.exit << c.signal;
        EXPECT_EQ(seen_lines(), (Lines{copy().string(), "--uninstall", "--child", "--dir",
                                       state.dir->string(), "/S", "--purge"}));
    }
}

TEST_F(HandOff, AWindowedRunStartsTheCopyWithTheProgramsFolderAndEndsAtOnce) {
    State state;
    state.uninstall = true;
    machine.set_env("HANDOFF_EXIT", "5");  // not waited for
    EXPECT_EQ(relaunch_from_temp(state, program), 0);
    ASSERT_TRUE(test::wait_until([&] { return fs::exists(seen); }, 5));
    EXPECT_EQ(seen_lines(), (Lines{copy().string(), "--uninstall", "--child", "--dir", folder.string()}));
    EXPECT_EQ(test::read_text(copy()), kStandInProgram);
}

TEST_F(HandOff, AStaleCopyIsReplacedAndKeepsTheRunBit) {
    test::write_text(copy(), "an earlier run's copy");
    fs::permissions(copy(), fs::perms::owner_read | fs::perms::owner_write);
    State state;
    state.uninstall = state.silent = true;
    EXPECT_EQ(relaunch_from_temp(state, program), 0);
    EXPECT_EQ(test::read_text(copy()), kStandInProgram);
    EXPECT_EQ(::access(copy().c_str(), X_OK), 0);
}

TEST_F(HandOff, EveryFailureMeansNoHandOff) {
    State state;
    state.uninstall = state.silent = true;
    EXPECT_EQ(relaunch_from_temp(state, std::nullopt), std::nullopt) << "no program path";
    EXPECT_EQ(relaunch_from_temp(state, fs::path("uninstall.exe")), std::nullopt) << "no parent";

    machine.set_env("TMPDIR", (machine.root() / "no-such-temp").string());
    EXPECT_EQ(relaunch_from_temp(state, program), std::nullopt) << "temporary folder missing";
    EXPECT_FALSE(fs::exists(machine.root() / "no-such-temp"));

    machine.set_env("TMPDIR", machine.temp().string());
    fs::permissions(program, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(relaunch_from_temp(state, program), std::nullopt) << "the copy cannot start";
    EXPECT_TRUE(fs::exists(copy())) << "the copy stays in the temporary folder";
    EXPECT_FALSE(fs::exists(seen));
}

TEST_F(HandOff, TheFolderHandedOver) {
    const auto installed = install_product(machine.root() / "Apps", false, ignore_progress);
    ASSERT_TRUE(installed);
    const fs::path download = machine.root() / "Downloads" / "setup.exe";
    State state;
    state.uninstall = true;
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

TEST(ChildExitCode, TheCodeOrNoneWhenWaitingFailed) {
    EXPECT_EQ(child_exit_code(0), 0);
    EXPECT_EQ(child_exit_code(1), 1);
    EXPECT_EQ(child_exit_code(255), 255);
    EXPECT_EQ(child_exit_code(std::unexpected(platform::IoError{ECHILD, "x", false})), std::nullopt);
}

// ---- end to end: the installed uninstaller of the real program ---------------------------------

class HandOffRun : public ::testing::Test {
protected:
    test::StandIn machine;
    const fs::path setup = VINTRELA_SETUP_EXE;
    fs::path folder() const { return machine.root() / "Program Files" / "Vintrela"; }
    std::string log() const { return test::read_text(machine.temp() / "Vintrela-setup.log"); }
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
    EXPECT_TRUE(test::wait_until([&] { return !fs::exists(folder()) && !copies_left(); }, 8));
    EXPECT_TRUE(fs::exists(folder().parent_path()));
}

TEST_F(HandOffRun, TheFirstProcessEndsWithTheCopysFailure) {
    machine.set_env("VINTRELA_FAULTS", "16:" + (folder() / "Vintrela.exe").string());
    auto r = test::run_program(folder() / "uninstall.exe", {"/S"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(log(), "0.6.54: Не удалось удалить: Vintrela.exe — файлы заняты, перезагрузи ПК и повтори\r\n");
    EXPECT_TRUE(fs::exists(folder() / "Vintrela.exe"));
    EXPECT_TRUE(test::wait_until([&] { return !copies_left(); }, 8)) << "the copy still goes";
}

TEST_F(HandOffRun, WithoutAUsableTemporaryFolderTheUninstallRunsInTheFirstProcess) {
    machine.set_env("TMPDIR", (machine.root() / "no-such-temp").string());
    auto r = test::run_program(folder() / "uninstall.exe", {"/S"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_FALSE(fs::exists(folder() / "Vintrela.exe"));
    EXPECT_FALSE(fs::exists(machine.root() / "no-such-temp")) << "no copy was made anywhere";
}

}  // namespace
}  // namespace vintrela
