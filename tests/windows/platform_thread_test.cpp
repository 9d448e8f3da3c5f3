/*
 * Checks that platform::run_on_thread runs its job on a thread other than the caller's, gives that
 * thread the stack size asked for, and names it where the system keeps thread names.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/thread.h"
#include "platform/windows/wide.h"

namespace vintrela {
namespace {

// Touches `bytes` of the stack, more than the 1 MiB a thread gets by default.
[[gnu::noinline]] std::uint8_t use_stack(std::size_t bytes) {
    volatile std::uint8_t* block = static_cast<volatile std::uint8_t*>(__builtin_alloca(bytes));
    // Writes one byte every 4096 bytes, one per page of that size, so every page of the block is
    // reached and must be backed by the thread's stack.
    for (std::size_t i = 0; i < bytes; i += 4096) block[i] = static_cast<std::uint8_t>(i);
    return block[bytes - 4096];
}

TEST(WinThread, TheJobRunsOnItsOwnThreadWithTheStackAskedFor) {
    const DWORD caller = GetCurrentThreadId();
    // The worker id starts as the caller's, so the inequality check below fails if the job never
    // ran.
    DWORD worker = caller;
    std::uint8_t touched = 0;
    // Asks for 64 MiB so the 48 MiB the job touches fits; the checks read what the job wrote right
    // after the call, so they rely on it returning only once the job is done.
    platform::run_on_thread("vintrela-test-worker", 64u << 20, [&] {
        worker = GetCurrentThreadId();
        touched = use_stack(48u << 20);
    });
    EXPECT_NE(worker, caller);
    EXPECT_EQ(touched, static_cast<std::uint8_t>((48u << 20) - 4096));
}

TEST(WinThread, TheThreadCarriesItsNameWhereTheSystemKeepsNames) {
    using GetDescription = HRESULT(WINAPI*)(HANDLE, PWSTR*);
    const FARPROC proc = GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription");
    // GetThreadDescription is looked up at run time, and the test is skipped where kernel32 lacks
    // it.
    if (!proc) GTEST_SKIP() << "this system keeps no thread names";
    const auto get = reinterpret_cast<GetDescription>(reinterpret_cast<void (*)()>(proc));
    std::wstring name;
    platform::run_on_thread("app-context", 1u << 20, [&] {
        PWSTR text = nullptr;
        if (SUCCEEDED(get(GetCurrentThread(), &text)) && text) {
            name = text;
            LocalFree(text);
        }
    });
    EXPECT_EQ(name, L"app-context");
}

}  // namespace
}  // namespace vintrela
