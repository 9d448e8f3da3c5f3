// The machine's run lock on the host: a flock on "run.lock" under the machine's root.
#include "platform/run_lock.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "support/stand_in.h"

namespace vintrela {
namespace {
namespace fs = std::filesystem;

TEST(RunLock, ALinkAtItsPlaceIsRefusedNotFollowed) {
    test::StandIn machine;
    const fs::path target = machine.root() / "elsewhere.lock";
    const fs::path lock_file = machine.root() / "run.lock";
    fs::create_symlink(target, lock_file);
    auto lock = platform::take_run_lock();
    ASSERT_FALSE(lock);
    EXPECT_EQ(lock.error().code, ELOOP);
    EXPECT_NE(lock.error().text.find(lock_file.string()), std::string::npos) << lock.error().text;
    // Nothing was made through the link.
    EXPECT_FALSE(fs::exists(target));
}

TEST(RunLock, AFreshMachineGetsItsRootAndTheLock) {
    test::StandIn machine;
    const fs::path root = machine.root() / "not yet made";
    machine.set_env("VINTRELA_MACHINE", root.string());
    auto lock = platform::take_run_lock();
    ASSERT_TRUE(lock) << lock.error().text;
    EXPECT_TRUE(fs::is_regular_file(root / "run.lock"));
}

}  // namespace
}  // namespace vintrela
