#pragma once
// Helpers of the Win32 layer's tests (beside TempFolder): files held open with a chosen
// sharing mode, small file reads and writes that go around the code under test, and this test
// program started again as a second process.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/windows/wide.h"
#include "windows/temp_folder.h"

namespace vintrela::test {

// A file held open, with the sharing mode given, for as long as the object lives.
class HeldOpen {
  public:
    HeldOpen(const std::filesystem::path& p, DWORD share)
        : h_(CreateFileW(p.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr)) {}
    ~HeldOpen() {
        if (ok()) CloseHandle(h_);
    }
    HeldOpen(const HeldOpen&) = delete;
    HeldOpen& operator=(const HeldOpen&) = delete;
    bool ok() const { return h_ != INVALID_HANDLE_VALUE; }

  private:
    HANDLE h_;
};

inline void write_text(const std::filesystem::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
}

inline std::string read_text(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// This test program as a child process that runs one disabled test, the child's half of a
// test: `test` is its full name. The child inherits the environment.
class ChildTest {
  public:
    explicit ChildTest(const std::string& test, const std::vector<std::string>& extra = {}) {
        wchar_t exe[MAX_PATH];
        GetModuleFileNameW(nullptr, exe, MAX_PATH);
        std::vector<std::string> args = {"--gtest_filter=" + test,
                                         "--gtest_also_run_disabled_tests"};
        args.insert(args.end(), extra.begin(), extra.end());
        std::wstring line = platform::win::command_line(exe, args);
        STARTUPINFOW si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        if (CreateProcessW(exe, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                           &pi)) {
            CloseHandle(pi.hThread);
            process_ = pi.hProcess;
        }
    }
    ~ChildTest() {
        if (!process_) return;
        if (WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) TerminateProcess(process_, 1);
        CloseHandle(process_);
    }
    ChildTest(const ChildTest&) = delete;
    ChildTest& operator=(const ChildTest&) = delete;
    bool started() const { return process_ != nullptr; }
    // The exit code once the child has ended within `ms`, else nothing.
    std::optional<DWORD> exit_code(DWORD ms) const {
        if (!process_ || WaitForSingleObject(process_, ms) != WAIT_OBJECT_0) return std::nullopt;
        DWORD code = 0;
        GetExitCodeProcess(process_, &code);
        return code;
    }

  private:
    HANDLE process_ = nullptr;
};

}  // namespace vintrela::test
