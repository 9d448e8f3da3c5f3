/*
 * Tests how the program reacts to window and run events, and where it keeps its webview data.
 * on_window_event vetoes a close request while the global BUSY flag is set. Otherwise it asks the
 * app handle to exit with code 0 and sets EXITING, and it leaves every other window event alone.
 * webview_data_dir follows TMPDIR at each call and creates nothing. An exit run event starts a
 * delayed cleanup that removes the data folder, plus any folder left in lock_pending_removal.
 * BUSY, EXITING and the pending folder are process-wide, so each test puts back what it changes.
 */
#include "main/window.h"

#include <gtest/gtest.h>

#include <vector>

#include "main/workers.h"
#include "support/process_guard.h"
#include "support/stand_in.h"

namespace vintrela {
namespace {
namespace fs = std::filesystem;

// An application handle that records the exit codes it was asked for.
struct RecordingApp {
    // The exit hook captures a copy of this pointer, so every handle made by handle() records into
    // the one vector that the test reads.
    std::shared_ptr<std::vector<int>> exits = std::make_shared<std::vector<int>>();
    shell::AppHandle handle() const {
        auto hooks = std::make_shared<shell::AppHandle::Hooks>();
        // Every emit is answered with an empty optional, since these tests look only at exits.
        hooks->emit = [](const std::string&, const std::string&) {
            return std::optional<std::string>();
        };
        hooks->exit = [exits = exits](int code) { exits->push_back(code); };
        return shell::AppHandle(hooks);
    }
};

shell::WindowEvent event_of(shell::WindowEvent::Kind kind) {
    shell::WindowEvent event;
    event.kind = kind;
    return event;
}

// The destructor clears BUSY even when an expectation in the scope failed, so later tests start
// idle.
struct BusyFlag {
    explicit BusyFlag(bool on) { BUSY.store(on); }
    ~BusyFlag() { BUSY.store(false); }
};

TEST(CloseGuard, VetoesWhileBusyAndEndsWithZeroWhenIdle) {
    RecordingApp app;
    const shell::WindowRef main{"main"};
    {
        BusyFlag busy(true);
        shell::WindowEvent close = event_of(shell::WindowEvent::Kind::close_requested);
        on_window_event(app.handle(), main, close);
        EXPECT_TRUE(close.vetoed());
        EXPECT_TRUE(app.exits->empty());
    }
    shell::WindowEvent close = event_of(shell::WindowEvent::Kind::close_requested);
    on_window_event(app.handle(), main, close);
    EXPECT_FALSE(close.vetoed());
    EXPECT_EQ(*app.exits, std::vector<int>{0});
    EXPECT_TRUE(EXITING.load());
    // EXITING stays set after the exit, so it is cleared here to keep later tests from starting in
    // the exiting state.
    EXITING.store(false);
}

TEST(CloseGuard, IgnoresEveryOtherWindowEvent) {
    RecordingApp app;
    // Running both busy states shows that BUSY changes the outcome of close requests only.
    for (bool busy : {false, true}) {
        BusyFlag flag(busy);
        for (auto kind : {shell::WindowEvent::Kind::destroyed, shell::WindowEvent::Kind::focused,
                          shell::WindowEvent::Kind::blurred, shell::WindowEvent::Kind::other}) {
            shell::WindowEvent event = event_of(kind);
            on_window_event(app.handle(), {"main"}, event);
            EXPECT_FALSE(event.vetoed());
        }
    }
    EXPECT_TRUE(app.exits->empty());
}

TEST(WebviewDataDir, FollowsTheTemporaryFolderAtEveryCallAndCreatesNothing) {
    test::StandIn machine;
    EXPECT_EQ(webview_data_dir(), machine.temp() / "Vintrela-setup-webview");
    const fs::path other = machine.root() / "other-temp";
    machine.set_env("TMPDIR", other.string());
    EXPECT_EQ(webview_data_dir(), other / "Vintrela-setup-webview");
    // Asking for the path does not make the folder.
    EXPECT_FALSE(fs::exists(webview_data_dir()));
}

// The exit handler starts the real delayed cleanup; the test waits for what it removes.
class ExitCleanup : public ::testing::Test {
  protected:
    void SetUp() override {
        // The data folder gets a file one level down, so the cleanup has to remove a tree, not
        // just an empty folder.
        fs::create_directories(webview_data_dir() / "cache");
        test::write_text(webview_data_dir() / "cache" / "x", "x");
        fs::create_directories(folder_);
        test::write_text(folder_ / "uninstall.exe", "copy");
    }
    // Clearing the pending folder keeps a later test from inheriting one.
    void TearDown() override { lock_pending_removal().folder.reset(); }

    test::ProcessGuard guard_;
    test::StandIn machine_;
    // This depends on machine_ being declared before it, because members are initialised in
    // declaration order.
    fs::path folder_ = machine_.root() / "Program Files" / "Vintrela";
};

TEST_F(ExitCleanup, GivesThePendingUninstallFolderToTheCleanup) {
    lock_pending_removal().folder = folder_;
    on_run_event(true, false, shell::RunEvent::exit);
    // The cleanup runs later, so the test polls instead of checking at once.
    EXPECT_TRUE(test::wait_until([&] { return !fs::exists(folder_); }));
    EXPECT_FALSE(fs::exists(webview_data_dir()));
}

TEST_F(ExitCleanup, WithoutAnUninstallRemovesOnlyTheDataFolder) {
    // Only an exit starts the cleanup.
    on_run_event(false, false, shell::RunEvent::ready);  // ignored
    on_run_event(false, false, shell::RunEvent::exit);
    EXPECT_TRUE(test::wait_until([&] { return !fs::exists(webview_data_dir()); }));
    // With no pending folder, the uninstall folder is kept.
    EXPECT_TRUE(fs::exists(folder_ / "uninstall.exe"));
}

}  // namespace
}  // namespace vintrela
