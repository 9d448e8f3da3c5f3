// Replacing and removing files that earlier runs, other programs or the user left in the way:
// what a killed writer left behind, and files and folders with the attributes that Windows
// refuses to replace or remove as they stand.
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

// The same three flags are used both to set every attribute at once and as a mask when checking
// results.
constexpr DWORD kInTheWay = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

std::span<const std::byte> bytes_of(const std::string& s) {
    // The span views the string without copying it. With bytes_of("new") the temporary string
    // lives until the end of the full expression, which covers the write call.
    return std::as_bytes(std::span(s.data(), s.size()));
}

std::vector<std::wstring> names_in(const fs::path& dir) {
    std::vector<std::wstring> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
    // Sorting makes the comparison with sorted expected lists independent of directory order.
    std::sort(names.begin(), names.end());
    return names;
}

DWORD attributes(const fs::path& p) {
    // A missing path gives INVALID_FILE_ATTRIBUTES, which has every bit set, so masking it with
    // kInTheWay fails the checks below.
    return GetFileAttributesW(p.c_str());
}

// Polls `done` every 10 ms for up to 30 seconds.
template <class Done>
bool wait_for(Done done) {
    // 3000 rounds of 10 ms make 30 seconds, and the last check after the loop gives one more
    // chance.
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
    // Zero means the variable is unset. gtest does not run DISABLED_ tests by default, so this one
    // runs only when the parent starts it by name in a child.
    ASSERT_GT(GetEnvironmentVariableW(L"VINTRELA_TEST_PIPE", pipe, 256), 0u);
    ASSERT_GT(GetEnvironmentVariableW(L"VINTRELA_TEST_TARGET", target, 1024), 0u);
    (void)platform::copy_file_over(pipe, target);
}

TEST(WinReplaceLeftovers, WhatAKilledCopyLeftGoesAndNothingElse) {
    test::TempFolder dir;
    const fs::path target = dir.path() / "uninstall.exe";
    // The process id in the name keeps concurrent runs from sharing a pipe.
    const std::wstring pipe =
        L"\\\\.\\pipe\\vintrela-leftover-" + std::to_wstring(GetCurrentProcessId());
    // PIPE_NOWAIT makes ConnectNamedPipe return at once, so wait_for can poll it instead of
    // blocking.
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
            // In non-waiting mode the call fails with ERROR_PIPE_CONNECTED once the child has
            // connected.
            return !ConnectNamedPipe(server, nullptr) && GetLastError() == ERROR_PIPE_CONNECTED;
        }));
        DWORD written = 0;
        EXPECT_TRUE(WriteFile(server, "MZ!", 3, &written, nullptr));
        EXPECT_TRUE(wait_for([&] {
            for (const auto& e : fs::directory_iterator(dir.path())) {
                // The copy's partial file is named after the target with a leading dot and a
                // suffix, the pattern that the leftovers below vary.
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
    // Each of these differs from a name like the read-only leftover, which has twelve hex digits
    // after ".uninstall.exe.", by one thing: eleven or thirteen digits, a non-hex letter, no
    // leading dot, another file's name, or an extra suffix. They must all stay.
    for (const auto& name : others) write_text(dir.path() / name, "not ours");
    // A folder whose name matches the pattern still stays.
    fs::create_directories(dir.path() / L".uninstall.exe.00000000000f");
    const fs::path read_only = dir.path() / L".uninstall.exe.fedcba987654";
    // A matching leftover marked read-only must still go, so its attribute has to be cleared
    // first.
    write_text(read_only, "MZ");
    ASSERT_TRUE(SetFileAttributesW(read_only.c_str(), FILE_ATTRIBUTE_READONLY));
    write_text(target, "the uninstaller");

    platform::remove_replace_leftovers(target);
    // The expected names are everything made above except the partial copy and the read-only
    // leftover.
    std::vector<std::wstring> expected = others;
    expected.push_back(L".uninstall.exe.00000000000f");
    expected.push_back(L"uninstall.exe");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names_in(dir.path()), expected);
    EXPECT_EQ(read_text(target), "the uninstaller");
}

TEST(WinAttributes, AHiddenSystemOrReadOnlyFileIsReplacedAndEndsPlain) {
    const DWORD cases[] = {FILE_ATTRIBUTE_HIDDEN, FILE_ATTRIBUTE_SYSTEM, FILE_ATTRIBUTE_READONLY,
                           kInTheWay};
    for (const DWORD given : cases) {
        SCOPED_TRACE(given);
        // 0, 1 and 2 select write_file, replace_file and copy_file_over.
        for (const int how : {0, 1, 2}) {
            SCOPED_TRACE(how);
            // Each case gets a fresh folder, so names_in sees only that case's files.
            test::TempFolder dir;
            const fs::path f = dir.path() / "README.txt";
            write_text(f, "the old text");
            ASSERT_TRUE(SetFileAttributesW(f.c_str(), given));
            std::expected<void, platform::IoError> r;
            if (how == 0) {
                r = platform::write_file(f, bytes_of("new"));
            } else if (how == 1) {
                r = platform::replace_file(f, bytes_of("new"));
            } else {
                const fs::path source = dir.path() / "source.bin";
                write_text(source, "new");
                r = platform::copy_file_over(source, f);
                // The source is removed before the listing, so only README.txt should remain.
                fs::remove(source);
            }
            ASSERT_TRUE(r) << r.error().text;
            EXPECT_EQ(read_text(f), "new");
            // After a replacement none of the three attributes remains.
            EXPECT_EQ(attributes(f) & kInTheWay, 0u) << attributes(f);
            // The replacement leaves no temporary file behind.
            EXPECT_EQ(names_in(dir.path()), std::vector<std::wstring>{L"README.txt"});
        }
    }
}

TEST(WinAttributes, AReplacementThatFailsLeavesTheFileAndItsAttributes) {
    test::TempFolder dir;
    const fs::path f = dir.path() / "Vintrela.exe";
    write_text(f, "the old program");
    ASSERT_TRUE(SetFileAttributesW(f.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
    {
        // In use elsewhere, without write or delete sharing.
        test::HeldOpen running(f, FILE_SHARE_READ);
        ASSERT_TRUE(running.ok());
        const auto written = platform::write_file(f, bytes_of("new"));
        ASSERT_FALSE(written);
        // The file exists, so the failure must not be reported as not found.
        EXPECT_FALSE(written.error().not_found);
        const fs::path source = dir.path() / "source.bin";
        write_text(source, "new");
        const auto copied = platform::copy_file_over(source, f);
        ASSERT_FALSE(copied);
        fs::remove(source);
    }
    EXPECT_EQ(read_text(f), "the old program");
    // A failed replacement puts back the attributes it found.
    EXPECT_EQ(attributes(f) & kInTheWay, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::wstring>{L"Vintrela.exe"});
}

// The tree mixes a read-only folder, a read-only subfolder and a file with all three attributes,
// so removal must cope with each of them.
TEST(WinAttributes, ReadOnlyFoldersAreRemovedWithWhatTheyHold) {
    test::TempFolder dir;
    const fs::path tweaks = dir.path() / "tweaks";
    fs::create_directories(tweaks / "i18n");
    write_text(tweaks / "i18n" / "pt.json", "{}");
    write_text(tweaks / "hidden.ini", "x");
    ASSERT_TRUE(SetFileAttributesW((tweaks / "hidden.ini").c_str(), kInTheWay));
    ASSERT_TRUE(SetFileAttributesW((tweaks / "i18n").c_str(), FILE_ATTRIBUTE_READONLY));
    ASSERT_TRUE(SetFileAttributesW(tweaks.c_str(), FILE_ATTRIBUTE_READONLY));
    const auto removed = platform::remove_tree(tweaks);
    ASSERT_TRUE(removed) << removed.error().text;
    EXPECT_FALSE(fs::exists(tweaks));

    const fs::path empty = dir.path() / "Vintrela";
    fs::create_directories(empty);
    ASSERT_TRUE(SetFileAttributesW(empty.c_str(), FILE_ATTRIBUTE_READONLY));
    // An empty read-only folder is still removed.
    const auto gone = platform::remove_empty_folder(empty);
    ASSERT_TRUE(gone) << gone.error().text;
    EXPECT_FALSE(fs::exists(empty));

    // A folder that is not empty stays, read-only as it was (where the system keeps the
    // attribute on a folder at all: Wine does not).
    fs::create_directories(empty);
    write_text(empty / "mine.txt", "mine");
    ASSERT_TRUE(SetFileAttributesW(empty.c_str(), FILE_ATTRIBUTE_READONLY));
    // Comparing with the value read back, not with the flag that was set, holds whether or not the
    // system kept it.
    const DWORD before = attributes(empty) & FILE_ATTRIBUTE_READONLY;
    // A folder with something in it must not be removed.
    EXPECT_FALSE(platform::remove_empty_folder(empty));
    EXPECT_EQ(attributes(empty) & FILE_ATTRIBUTE_READONLY, before);
    EXPECT_TRUE(fs::exists(empty / "mine.txt"));
}

}  // namespace
}  // namespace vintrela
