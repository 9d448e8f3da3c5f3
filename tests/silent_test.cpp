// The unattended runs, through the real program on a fresh stand-in machine.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "install/constants.h"
#include "install/paths.h"
#include "install/process_control.h"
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

const fs::path kSetup = VINTRELA_SETUP_EXE;
const std::string kKey(UNINSTALL_KEY);

class SilentRun : public ::testing::Test {
protected:
    test::StandIn machine;
    fs::path local;

    void SetUp() override {
        local = machine.root() / "Users" / "me" / "AppData" / "Local";
        machine.set_env("LOCALAPPDATA", local.string());
    }
    void TearDown() override { stop_product(); }

    fs::path default_folder() const { return machine.root() / "Program Files" / "Vintrela"; }
    std::string log() const { return test::read_text(machine.temp() / "Vintrela-setup.log"); }
    test::RunResult setup(const std::vector<std::string>& args) { return test::run_program(kSetup, args); }
};

TEST_F(SilentRun, InstallsIntoProgramFilesWithADesktopShortcutAndLogsOk) {
    auto r = setup({"/S"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(log(), "0.6.54: ok\r\n");
    EXPECT_EQ(log().size(), 12u);
    EXPECT_TRUE(fs::is_regular_file(default_folder() / "Vintrela.exe"));
    EXPECT_TRUE(fs::is_regular_file(default_folder() / "uninstall.exe"));
    EXPECT_TRUE(desktop_shortcut_exists());
    EXPECT_TRUE(test::key_exists(Hive::local_machine, kKey, RegView::wow64_64));
    EXPECT_FALSE(product_running());
}

TEST_F(SilentRun, FolderGivenInSeveralBlankSeparatedArgumentsGetsVintrelaAppended) {
    auto r = setup({"/S", "/D=" + (machine.root() / "My").string(), "Apps", "Here"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(fs::is_regular_file(machine.root() / "My Apps Here" / "Vintrela" / "Vintrela.exe"));
    EXPECT_FALSE(fs::exists(default_folder()));
}

TEST_F(SilentRun, AnUpdateKeepsADesktopShortcutTheUserDeleted) {
    ASSERT_EQ(setup({"/S"}).exit_code, 0);
    fs::remove(public_desktop_shortcut());
    ASSERT_EQ(setup({"/S", "/P"}).exit_code, 0);
    EXPECT_FALSE(desktop_shortcut_exists());
    EXPECT_TRUE(fs::exists(start_menu_dir() / "Vintrela.lnk"));
}

TEST_F(SilentRun, RelaunchStartsTheProductWhichOutlivesTheSetup) {
    auto r = setup({"/S", "/R"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(log(), "0.6.54: ok\r\n");
    EXPECT_TRUE(test::wait_until([] { return product_running(); }, 5));
    stop_product();
    EXPECT_FALSE(product_running());
}

TEST_F(SilentRun, UninstallWithPurgeRemovesEverythingThenASecondOneFindsNothing) {
    ASSERT_EQ(setup({"/S"}).exit_code, 0);
    for (Hive root : {Hive::local_machine, Hive::current_user}) {
        ASSERT_TRUE(platform::reg_create_key(root, std::string(MAKER_PRODUCT_KEY), RegView::default_view));
    }
    ASSERT_TRUE(platform::reg_create_key(Hive::local_machine, kKey, RegView::wow64_32));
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
        EXPECT_FALSE(test::key_exists(root, std::string(MAKER_KEY), RegView::default_view));
    }
    EXPECT_FALSE(fs::exists(local / "Vintrela"));
    EXPECT_FALSE(fs::exists(local / "dev.quorbel.vintrela"));

    auto again = setup({"/S", "--uninstall"});
    EXPECT_EQ(again.exit_code, 1);
    EXPECT_EQ(log(), "0.6.54: Vintrela не найдена\r\n");
}

TEST_F(SilentRun, TheInstalledUninstallerRemovesTheProductByItsOwnName) {
    ASSERT_EQ(setup({"/S"}).exit_code, 0);
    auto r = test::run_program(default_folder() / "uninstall.exe", {"/S"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_FALSE(fs::exists(default_folder() / "Vintrela.exe"));
    EXPECT_FALSE(test::key_exists(Hive::local_machine, kKey, RegView::wow64_64));
}

TEST_F(SilentRun, ALockedProductFileFailsTheUninstallWithItsName) {
    ASSERT_EQ(setup({"/S"}).exit_code, 0);
    machine.set_env("VINTRELA_FAULTS", "16:" + (default_folder() / "Vintrela.exe").string());
    auto r = setup({"/S", "--uninstall"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(log(),
              "0.6.54: Не удалось удалить: Vintrela.exe — файлы заняты, перезагрузи ПК и повтори\r\n");
    EXPECT_TRUE(fs::exists(default_folder() / "Vintrela.exe"));
    EXPECT_FALSE(test::key_exists(Hive::local_machine, kKey, RegView::wow64_64));
}

TEST_F(SilentRun, AMissingOrReadOnlyTemporaryFolderOnlyCostsTheLog) {
    machine.set_env("TMPDIR", (machine.root() / "no-such-temp").string());
    auto r = setup({"/S"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(fs::is_regular_file(default_folder() / "Vintrela.exe"));
    EXPECT_FALSE(fs::exists(machine.root() / "no-such-temp"));

    // A log file that cannot be opened for writing (a folder in its place) is skipped too.
    machine.set_env("TMPDIR", machine.temp().string());
    fs::create_directories(machine.temp() / "Vintrela-setup.log");
    auto again = setup({"/S", "--uninstall"});
    EXPECT_EQ(again.exit_code, 0) << again.err;
    EXPECT_TRUE(fs::is_directory(machine.temp() / "Vintrela-setup.log"));
}

TEST_F(SilentRun, TwoRunsLeaveOnlyTheSecondLine) {
    ASSERT_EQ(setup({"/S", "--uninstall"}).exit_code, 1);
    ASSERT_EQ(setup({"/S"}).exit_code, 0);
    EXPECT_EQ(log(), "0.6.54: ok\r\n");
}

TEST_F(SilentRun, TheTemporaryCopyCleansUpAfterItselfOnceItHasEnded) {
    ASSERT_EQ(setup({"/S"}).exit_code, 0);
    test::write_text(default_folder() / "mine.txt", "the user's");
    const fs::path copy = machine.temp() / "Vintrela-uninstall-4242.exe";
    fs::copy_file(kSetup, copy);
    fs::create_directories(machine.temp() / "Vintrela-setup-webview" / "cache");

    auto r = test::run_program(copy, {"--uninstall", "--child", "--dir", default_folder().string(), "/S"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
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
    machine.set_env("DISPLAY", std::nullopt);
    machine.set_env("WAYLAND_DISPLAY", std::nullopt);
    auto r = setup({});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_NE(r.err.find("Не удалось открыть окно установки: "), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(default_folder()));
    EXPECT_FALSE(fs::exists(machine.temp() / "Vintrela-setup.log"));
}

TEST_F(SilentRun, ALinkAtTheLogsNameIsReplacedNotWrittenThrough) {
    const fs::path outside = machine.root() / "precious.txt";
    test::write_text(outside, "keep me");
    fs::create_symlink(outside, machine.temp() / "Vintrela-setup.log");
    auto r = setup({"/S"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(test::read_text(outside), "keep me");
    EXPECT_FALSE(fs::is_symlink(machine.temp() / "Vintrela-setup.log"));
    EXPECT_EQ(log(), "0.6.54: ok\r\n");
}

TEST_F(SilentRun, ARunThatIsKilledLeavesNoOldSuccessInTheLog) {
    test::write_text(machine.temp() / "Vintrela-setup.log", "0.6.54: ok\r\n");
    // The run is held at its start by another run's lock, then killed there.
    auto held = platform::take_run_lock();
    ASSERT_TRUE(held) << held.error().text;
    test::ProcessGuard guard;
    const pid_t run = ::fork();
    ASSERT_GE(run, 0);
    if (run == 0) {
        const std::string exe = kSetup.string();
        ::execl(exe.c_str(), exe.c_str(), "/S", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    EXPECT_TRUE(test::wait_until([&] { return test::waits_for_flock(run); }));
    ::kill(run, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(run, &status, 0), run);
    EXPECT_FALSE(fs::exists(machine.temp() / "Vintrela-setup.log"));
    EXPECT_FALSE(fs::exists(default_folder()));
}

}  // namespace
}  // namespace vintrela
