/*
 * Checks that run_on_thread runs its job on another thread, returns only after the job has run,
 * gives that thread at least the requested stack, and names it. The name is cut to the 15
 * characters the 16-byte buffer holds.
 */
#include "platform/thread.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <thread>

namespace vintrela {
namespace {

TEST(RunOnThread, RunsTheJobOnItsOwnThreadWithTheStackAskedForAndWaits) {
    constexpr std::size_t kStack = 8 * 1024 * 1024;
    std::size_t stack = 0;
    std::thread::id ran_on;
    char name[16] = {};
    platform::run_on_thread("app-context-thread-long", kStack, [&] {
        pthread_attr_t attr;
        ASSERT_EQ(pthread_getattr_np(pthread_self(), &attr), 0);
        pthread_attr_getstacksize(&attr, &stack);
        pthread_attr_destroy(&attr);
        pthread_getname_np(pthread_self(), name, sizeof name);
        ran_on = std::this_thread::get_id();
    });
    EXPECT_NE(ran_on, std::thread::id());  // it ran before the call returned
    EXPECT_NE(ran_on, std::this_thread::get_id());
    // At least, not exactly, because the stack size reported may be rounded up.
    EXPECT_GE(stack, kStack);
    EXPECT_STREQ(name, "app-context-thr");
}

}  // namespace
}  // namespace vintrela
