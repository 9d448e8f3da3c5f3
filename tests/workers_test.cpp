// The install and uninstall workers on a stand-in machine, with a recording application handle.
#include "main/workers.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "install/install.h"
#include "install/uninstall.h"
#include "main/busy.h"
#include "main/progress_events.h"
#include "platform/files.h"
#include "platform/posix/host_seams.h"
#include "support/recording_app.h"
#include "support/stand_in.h"

namespace vintrela {
namespace {
namespace fs = std::filesystem;

// The pending-removal folder outlives a single test, so `SetUp` clears it to keep one test's
// uninstall from showing in the next.
class Workers : public ::testing::Test {
  protected:
    test::StandIn machine;
    test::RecordingApp app;

    void SetUp() override { lock_pending_removal().folder.reset(); }

    std::optional<fs::path> pending() { return lock_pending_removal().folder; }

    // Every event is "progress" but the last, which is the one "result"; returns its payload.
    std::string single_result() {
        const auto events = app.events();
        EXPECT_FALSE(events.empty());
        if (events.empty()) return {};
        for (std::size_t i = 0; i + 1 < events.size(); ++i)
            EXPECT_EQ(events[i].first, "progress") << i;
        EXPECT_EQ(events.back().first, "result");
        return events.back().second;
    }
};

TEST_F(Workers, AnInstallSendsProgressThenOneResultWithTheFolder) {
    // `BUSY` is set as a caller would set it before starting a worker. The test then checks that
    // the worker clears it when it ends.
    BUSY.store(true);
    install_worker({app.handle(), (machine.root() / "Apps").string(), true});
    EXPECT_EQ(single_result(),
              R"({"dir":")" + (machine.root() / "Apps" / "Vintrela").string() + R"(","ok":true})");
    EXPECT_FALSE(BUSY.load());
    const auto events = app.events();
    ASSERT_GE(events.size(), 3u);
    // The first event is the unpack phase at 0, and the last progress event before the result is
    // the registry phase at 1.
    EXPECT_EQ(events.front().second, R"({"file":"","frac":0.0,"phase":"unpack"})");
    EXPECT_EQ(events[events.size() - 2].second, R"({"file":"","frac":1.0,"phase":"registry"})");
    EXPECT_FALSE(pending()) << "an install leaves the pending removal alone";
}

TEST_F(Workers, AFailedInstallSendsTheEnginesText) {
    // A plain file where the product folder belongs makes the install fail. The engine's own error
    // for the same case is the text the worker must send.
    test::write_text(machine.root() / "Apps" / "Vintrela", "a file in the folder's place");
    const auto expected = install_product(machine.root() / "Apps", false, ignore_progress);
    ASSERT_FALSE(expected);
    install_worker({app.handle(), (machine.root() / "Apps").string(), false});
    EXPECT_EQ(single_result(), result_payload(RunOutcome(std::unexpect, expected.error())));
    EXPECT_NE(single_result().find(R"(","ok":false})"), std::string::npos);
}

TEST_F(Workers, EveryUninstallRunStoresItsFolderBeforeBusyClears) {
    const auto first = install_product(machine.root() / "A", false, ignore_progress);
    const auto second = install_product(machine.root() / "B", false, ignore_progress);
    ASSERT_TRUE(first && second);

    // A failed run stores its folder all the same.
    platform::set_fault(*first / "Vintrela.exe", EBUSY);
    // The outer optional is empty if no "result" event came. The inner one is the pending folder
    // at the moment of that event, which shows the folder was stored before the result was sent.
    std::optional<std::optional<fs::path>> seen_at_result;
    auto hooks = std::make_shared<shell::AppHandle::Hooks>();
    hooks->emit = [&](const std::string& event,
                      const std::string&) -> std::expected<void, std::string> {
        if (event == "result") seen_at_result = lock_pending_removal().folder;
        return {};
    };
    BUSY.store(true);
    uninstall_worker({shell::AppHandle(hooks), *first, false});
    EXPECT_FALSE(BUSY.load());
    ASSERT_TRUE(seen_at_result);
    EXPECT_EQ(*seen_at_result, *first);
    platform::clear_faults();

    // The second run succeeds and replaces the stored folder with its own.
    uninstall_worker({app.handle(), *second, true});
    EXPECT_EQ(single_result(), R"({"dir":")" + second->string() + R"(","ok":true})");
    EXPECT_EQ(pending(), *second);
}

TEST_F(Workers, AStartedWorkerRunsOnItsOwnThread) {
    BUSY.store(true);
    // The worker runs detached, so the test can only wait for its "result" event before checking
    // `BUSY`.
    std::thread(install_worker, InstallJob{app.handle(), (machine.root() / "Apps").string(), false})
        .detach();
    ASSERT_TRUE(app.wait_for("result"));
    EXPECT_FALSE(BUSY.load());
}

}  // namespace
}  // namespace vintrela
