/*
 * Tests take_run_lock: a second taker, whether in another thread or another process, waits until
 * the holder lets go, and a holder whose thread ended frees the lock. becomes_true polls a flag
 * every 5 ms up to a limit. The cross-process test runs this test binary's disabled test in a
 * child process through ChildTest, and uses a named event, whose name goes to the child in
 * VINTRELA_TEST_EVENT, to learn when the child has started to wait.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/run_lock.h"
#include "platform/windows/wide.h"
#include "windows/win_test_support.h"

namespace vintrela {
namespace {
using namespace std::chrono_literals;

// Waits up to `limit` for `flag`.
bool becomes_true(const std::atomic<bool>& flag, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!flag && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(5ms);
    // The flag is read once more at the end, so false means the limit passed without the flag
    // being set.
    return flag;
}

TEST(WinRunLock, ASecondHolderWaitsUntilTheFirstLetsGo) {
    auto first = platform::take_run_lock();
    ASSERT_TRUE(first) << first.error().text;
    std::atomic<bool> second_holds{false};
    std::atomic<bool> let_go{false};
    std::thread second([&] {
        auto lock = platform::take_run_lock();
        ASSERT_TRUE(lock);
        second_holds = true;
        while (!let_go) std::this_thread::sleep_for(5ms);
    });
    // 300 ms without the second thread getting the lock shows it is waiting; reset on the first
    // lock then lets it in.
    EXPECT_FALSE(becomes_true(second_holds, 300ms));
    first->reset();
    EXPECT_TRUE(becomes_true(second_holds, 10s));
    let_go = true;
    second.join();
}

TEST(WinRunLock, AHolderThatDiedLeavesTheLockFree) {
    // The thread ends holding the lock, as a run that crashed would.
    std::thread([] {
        auto lock = platform::take_run_lock();
        ASSERT_TRUE(lock);
        (void)lock->release();
    }).join();
    // The lock must be taken again within 10 s, although the earlier holder never released it
    // before its thread ended.
    std::atomic<bool> taken{false};
    std::thread next([&] {
        auto lock = platform::take_run_lock();
        EXPECT_TRUE(lock);
        taken = true;
    });
    EXPECT_TRUE(becomes_true(taken, 10s));
    next.join();
}

// The child's half of the test below: it says when it starts to wait, then takes the lock.
TEST(WinRunLock, DISABLED_ChildTakesTheLock) {
    wchar_t name[128] = {};
    ASSERT_GT(GetEnvironmentVariableW(L"VINTRELA_TEST_EVENT", name, 128), 0u);
    HANDLE waiting = OpenEventW(EVENT_MODIFY_STATE, FALSE, name);
    ASSERT_NE(waiting, nullptr);
    // The event is set before take_run_lock, so the parent learns the child is about to wait, not
    // that it already holds the lock.
    SetEvent(waiting);
    CloseHandle(waiting);
    auto lock = platform::take_run_lock();
    ASSERT_TRUE(lock) << lock.error().text;
}

TEST(WinRunLock, ARunInAnotherProcessWaitsToo) {
    const std::wstring name =
        L"Local\\Vintrela-Test-Waiting-" + std::to_wstring(GetCurrentProcessId());
    // A manual-reset event, not set at first, in the session's Local namespace; the process id in
    // its name keeps separate runs apart.
    HANDLE waiting = CreateEventW(nullptr, TRUE, FALSE, name.c_str());
    ASSERT_NE(waiting, nullptr);
    SetEnvironmentVariableW(L"VINTRELA_TEST_EVENT", name.c_str());
    auto lock = platform::take_run_lock();
    ASSERT_TRUE(lock);
    {
        test::ChildTest child("WinRunLock.DISABLED_ChildTakesTheLock");
        ASSERT_TRUE(child.started());
        EXPECT_EQ(WaitForSingleObject(waiting, 60'000), WAIT_OBJECT_0);
        // No exit code after 500 ms means the child is still waiting on the lock the parent holds;
        // once the parent releases it, the child must exit with 0.
        EXPECT_EQ(child.exit_code(500), std::nullopt);
        lock->reset();
        EXPECT_EQ(child.exit_code(60'000), std::optional<DWORD>(0));
    }
    // The variable is cleared so that later children do not inherit it.
    SetEnvironmentVariableW(L"VINTRELA_TEST_EVENT", nullptr);
    CloseHandle(waiting);
}

}  // namespace
}  // namespace vintrela
