// Replacing and removing files that earlier runs, other programs or the user left in the way.
#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/windows/wide.h"
#include "windows/win_test_support.h"

namespace vintrela {
namespace {
namespace fs = std::filesystem;
using test::read_text;
using test::write_text;

std::vector<std::wstring> names_in(const fs::path& dir) {
    std::vector<std::wstring> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// Polls `done` every 10 ms for up to 30 seconds.
template <class Done>
bool wait_for(Done done) {
    for (int i = 0; i < 3000; ++i) {
        if (done()) return true;
        Sleep(10);
    }
    return done();
}

// The child's half: copies from the pipe that the parent names, which gives a few bytes and then
// nothing, so that the copy stays half-way until the parent kills it.
TEST(WinReplaceLeftovers, DISABLED_CopyFromThePipe) {
    wchar_t pipe[256], target[1024];
    ASSERT_GT(GetEnvironmentVariableW(L"VINTRELA_TEST_PIPE", pipe, 256), 0u);
    ASSERT_GT(GetEnvironmentVariableW(L"VINTRELA_TEST_TARGET", target, 1024), 0u);
    (void)platform::copy_file_over(pipe, target);
}

TEST(WinReplaceLeftovers, WhatAKilledCopyLeftGoesAndNothingElse) {
    test::TempFolder dir;
    const fs::path target = dir.path() / "uninstall.exe";
    const std::wstring pipe =
        L"\\\\.\\pipe\\vintrela-leftover-" + std::to_wstring(GetCurrentProcessId());
    HANDLE server = CreateNamedPipeW(pipe.c_str(), PIPE_ACCESS_OUTBOUND,
                                     PIPE_TYPE_BYTE | PIPE_NOWAIT, 1, 4096, 4096, 0, nullptr);
    ASSERT_NE(server, INVALID_HANDLE_VALUE);
    SetEnvironmentVariableW(L"VINTRELA_TEST_PIPE", pipe.c_str());
    SetEnvironmentVariableW(L"VINTRELA_TEST_TARGET", target.c_str());
    fs::path partial;
    {
        test::ChildTest child("WinReplaceLeftovers.DISABLED_CopyFromThePipe");
        ASSERT_TRUE(child.started());
        EXPECT_TRUE(wait_for([&] {
            return !ConnectNamedPipe(server, nullptr) && GetLastError() == ERROR_PIPE_CONNECTED;
        }));
        DWORD written = 0;
        EXPECT_TRUE(WriteFile(server, "MZ!", 3, &written, nullptr));
        EXPECT_TRUE(wait_for([&] {
            for (const auto& e : fs::directory_iterator(dir.path())) {
                if (e.path().filename().native().starts_with(L".uninstall.exe.")) {
                    partial = e.path();
                }
            }
            return !partial.empty();
        }));
        // The child goes with the object: killed in the middle of the copy.
    }
    CloseHandle(server);
    ASSERT_FALSE(partial.empty());
    // Once the killed copy's handle has gone, nobody holds the file.
    ASSERT_TRUE(wait_for([&] {
        HANDLE h =
            CreateFileW(partial.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (h == INVALID_HANDLE_VALUE) return false;
        CloseHandle(h);
        return true;
    }));

    // Names of another pattern, a folder and a read-only leftover.
    const std::vector<std::wstring> others = {
        L".uninstall.exe.0123456789a",  L".uninstall.exe.0123456789abc",
        L".uninstall.exe.0123456789aG", L"uninstall.exe.0123456789ab",
        L".Vintrela.exe.0123456789ab",  L".uninstall.exe.0123456789ab.x"};
    for (const auto& name : others) write_text(dir.path() / name, "not ours");
    fs::create_directories(dir.path() / L".uninstall.exe.00000000000f");
    const fs::path read_only = dir.path() / L".uninstall.exe.fedcba987654";
    write_text(read_only, "MZ");
    ASSERT_TRUE(SetFileAttributesW(read_only.c_str(), FILE_ATTRIBUTE_READONLY));
    write_text(target, "the uninstaller");

    platform::remove_replace_leftovers(target);
    std::vector<std::wstring> expected = others;
    expected.push_back(L".uninstall.exe.00000000000f");
    expected.push_back(L"uninstall.exe");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names_in(dir.path()), expected);
    EXPECT_EQ(read_text(target), "the uninstaller");
}

}  // namespace
}  // namespace vintrela
