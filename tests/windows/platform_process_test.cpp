/*
 * Tests the Windows process helpers: run_hidden returns what a child wrote to standard output,
 * run_and_wait and wait_process give exit codes, and start_process and start_detached let a child
 * write to our own standard output. Most tests launch vintrela_print_args.exe from the program
 * folder, whose options make it report what it got; plain arguments come back each followed by a
 * NUL, which split_nul turns back into a list. CapturedStdout and PlantedFolder change
 * process-wide state (the standard output handle, the working folder, PATH) and put it back in
 * their destructors, so each covers exactly one test's scope.
 */
#include <gtest/gtest.h>

#include "platform/windows/wide.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "platform/process.h"
#include "windows/temp_folder.h"

namespace vintrela {
namespace {
namespace fs = std::filesystem;
using platform::HiddenCommand;
using platform::Process;
using platform::run_hidden;

fs::path print_args() {
    return test::program_folder() / L"vintrela_print_args.exe";
}

// run_hidden takes its program as a std::string, so the native wide path is narrowed first.
std::string text_of(const fs::path& p) {
    return platform::win::narrow(p.native());
}

// Each part ends at a NUL and text after the last NUL is dropped: "a\0b\0" gives {"a", "b"},
// "a\0b" gives {"a"}, and an empty output gives an empty list, which is what the empty argument
// case expects.
std::vector<std::string> split_nul(const std::string& out) {
    std::vector<std::string> parts;
    for (std::size_t at = 0; at < out.size();) {
        const auto end = out.find('\0', at);
        if (end == std::string::npos) break;
        parts.push_back(out.substr(at, end - at));
        at = end + 1;
    }
    return parts;
}

// Our standard output replaced by a pipe for one scope; what our children wrote to it is read
// after the scope's end, once every writer has closed it.
class CapturedStdout {
  public:
    // The old handle is kept so that restore can put it back; the write end of the new pipe
    // becomes our standard output, and children started while it is in place write to it.
    CapturedStdout() : saved_(GetStdHandle(STD_OUTPUT_HANDLE)) {
        CreatePipe(&read_, &write_, nullptr, 0);
        SetStdHandle(STD_OUTPUT_HANDLE, write_);
    }
    ~CapturedStdout() {
        restore();
        CloseHandle(read_);
    }
    // restore comes first so that our own write end is closed; after that, ReadFile fails or
    // returns 0 bytes only once every child holding the write end has closed it, so the loop
    // collects everything they wrote.
    std::string finish() {
        restore();
        std::string out;
        char buf[4096];
        DWORD n = 0;
        while (ReadFile(read_, buf, sizeof buf, &n, nullptr) && n > 0) out.append(buf, n);
        return out;
    }

  private:
    // Clearing write_ makes a second call do nothing, so the destructor after finish neither
    // restores again nor closes the handle twice.
    void restore() {
        if (!write_) return;
        SetStdHandle(STD_OUTPUT_HANDLE, saved_);
        CloseHandle(write_);
        write_ = nullptr;
    }
    HANDLE saved_;
    HANDLE read_ = nullptr;
    HANDLE write_ = nullptr;
};

// The working folder and PATH changed for one scope.
class PlantedFolder {
  public:
    // The first GetEnvironmentVariableW call returns the size needed, counting the terminator; the
    // second returns the length without it, so the second resize trims the NUL. If PATH is unset,
    // both calls give 0 and path_ stays empty.
    explicit PlantedFolder(const fs::path& dir) {
        wchar_t buf[MAX_PATH * 2];
        cwd_.assign(buf, GetCurrentDirectoryW(MAX_PATH * 2, buf));
        const DWORD n = GetEnvironmentVariableW(L"PATH", nullptr, 0);
        path_.resize(n);
        path_.resize(GetEnvironmentVariableW(L"PATH", path_.data(), n));
        SetCurrentDirectoryW(dir.c_str());
        SetEnvironmentVariableW(L"PATH", (dir.native() + L";" + path_).c_str());
    }
    ~PlantedFolder() {
        SetCurrentDirectoryW(cwd_.c_str());
        SetEnvironmentVariableW(L"PATH", path_.c_str());
    }

  private:
    std::wstring cwd_;
    std::wstring path_;
};

// cmd's echo ends its line with CR LF, and the output comes back byte for byte.
TEST(RunHidden, CapturesWhatASystemProgramWrites) {
    auto out = run_hidden({"cmd.exe", {"/c", "echo", "hello"}});
    ASSERT_TRUE(out) << out.error().text;
    EXPECT_EQ(*out, "hello\r\n");
}

TEST(RunHidden, ArgumentsArriveUnchanged) {
    // Each list goes as one command line; the last argument is where a trailing backslash
    // meets the closing quote.
    const std::vector<std::vector<std::string>> cases = {
        {"plain", "imagename eq Vintrela.exe", "", "say \"hi\"", "tab\there"},
        {"C:\\Program Files\\Vintrela\\", "trailing\\\\", "a\\\\\"b", "\\\\server\\share"},
        {"%PATH%", "a&b|c>d", "Привет мир", "日本語", "C:\\Program Files\\Vintrela\\"},
        {"\"", "\\", " "},
        {},
    };
    // The list that split_nul recovers must equal the list that was sent, including empty strings,
    // quotes, tabs, non-ASCII text and the empty list.
    for (const auto& args : cases) {
        auto out = run_hidden({text_of(print_args()), args});
        ASSERT_TRUE(out) << out.error().text;
        EXPECT_EQ(split_nul(*out), args);
    }
}

TEST(RunHidden, StandardInputAndErrorAreTheNullDevice) {
    // With --std the helper reports what kind of handle its standard input and error are; both
    // must be "char", which the test takes as the null device.
    auto out = run_hidden({text_of(print_args()), {"--std"}});
    ASSERT_TRUE(out) << out.error().text;
    EXPECT_EQ(*out, "in=char err=char");
}

TEST(RunHidden, ReadsAnOutputLargerThanThePipeWhileTheChildRuns) {
    // 4 << 20 is 4 MiB of 'x', more than the pipe holds at once, so run_hidden has to drain the
    // pipe while the child is still writing.
    constexpr std::size_t size = 4 << 20;
    auto out = run_hidden({text_of(print_args()), {"--bulk", std::to_string(size)}});
    ASSERT_TRUE(out) << out.error().text;
    EXPECT_EQ(out->size(), size);
    EXPECT_EQ(out->find_first_not_of('x'), std::string::npos);
}

TEST(RunHidden, NoOtherHandleOfOursReachesTheChild) {
    // An inheritable handle of ours, as another part of the program might leave one: a pipe
    // with a canary in it that the child could read if it got the handle.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    ASSERT_TRUE(CreatePipe(&read_end, &write_end, &inherit, 0));
    DWORD n = 0;
    ASSERT_TRUE(WriteFile(write_end, "canary", 6, &n, nullptr));
    // The handle value goes to the child as hex text; with --peek the child tries to use that
    // value, and "none" means the value led it to nothing.
    char hex[32];
    std::snprintf(hex, sizeof hex, "%llx",
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(read_end)));

    auto out = run_hidden({text_of(print_args()), {"--peek", hex}});
    // Both ends are closed before the checks, so a failing ASSERT does not leave them open.
    CloseHandle(read_end);
    CloseHandle(write_end);
    ASSERT_TRUE(out) << out.error().text;
    EXPECT_EQ(*out, "none");
}

TEST(RunHidden, ABareNameIsTheSystemsProgramNotAPlantedOne) {
    test::TempFolder dir;
    // The copy answers to "cmd.exe" in both the working folder and the first PATH entry. It would
    // print its arguments separated by NULs, so "real\r\n" shows the system's cmd ran;
    // run_and_wait is held to the same rule through exit code 5.
    fs::copy_file(print_args(), dir.path() / L"cmd.exe");
    PlantedFolder planted(dir.path());

    auto out = run_hidden({"cmd.exe", {"/c", "echo", "real"}});
    ASSERT_TRUE(out) << out.error().text;
    EXPECT_EQ(*out, "real\r\n");
    auto code = platform::run_and_wait("cmd.exe", {"/c", "exit", "5"}, CREATE_NO_WINDOW);
    ASSERT_TRUE(code) << code.error().text;
    EXPECT_EQ(*code, 5);
}

TEST(RunHidden, AMissingProgramGivesTheSystemsError) {
    test::TempFolder dir;
    const std::vector<std::string> missing = {"vintrela-no-such-program.exe",
                                              text_of(dir.path() / L"missing.exe")};
    // A bare name and a full path must fail alike: code ERROR_FILE_NOT_FOUND (2), not_found set,
    // and the system's number in the text.
    for (const std::string& program : missing) {
        auto out = run_hidden({program, {}});
        ASSERT_FALSE(out) << program;
        EXPECT_EQ(out.error().code, ERROR_FILE_NOT_FOUND) << program;
        EXPECT_TRUE(out.error().not_found) << program;
        EXPECT_NE(out.error().text.find("(os error 2)"), std::string::npos) << out.error().text;
    }
    auto started = platform::start_process(dir.path() / L"missing.exe", {});
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().code, ERROR_FILE_NOT_FOUND);
    auto ran = platform::run_and_wait(dir.path() / L"missing.exe", {}, CREATE_NO_WINDOW);
    ASSERT_FALSE(ran);
    EXPECT_EQ(ran.error().code, ERROR_FILE_NOT_FOUND);
    auto detached = platform::start_detached(dir.path() / L"missing.exe", {}, dir.path());
    ASSERT_FALSE(detached);
    EXPECT_EQ(detached.error().code, ERROR_FILE_NOT_FOUND);
}

TEST(RunAndWait, GivesTheProgramsExitCode) {
    const std::vector<std::pair<std::string, int>> cases = {
        {"0", 0}, {"1", 1}, {"300", 300}, {"0xC0000005", static_cast<int>(0xC0000005)}};
    for (const auto& [arg, code] : cases) {
        auto got = platform::run_and_wait(print_args(), {"--exit", arg}, CREATE_NO_WINDOW);
        ASSERT_TRUE(got) << got.error().text;
        EXPECT_EQ(*got, code) << arg;
    }
}

TEST(StartProcess, TheProgramWritesToOurStandardOutput) {
    // The capture starts before the child, so the child writes into the pipe; one NUL follows the
    // one argument.
    CapturedStdout captured;
    auto started = platform::start_process(print_args(), {"to our output"});
    ASSERT_TRUE(started) << started.error().text;
    auto code = platform::wait_process(*started);
    ASSERT_TRUE(code) << code.error().text;
    EXPECT_EQ(captured.finish(), std::string("to our output") + '\0');
}

TEST(WaitProcess, GivesTheExitCodeOnceAndLetsTheHandleGo) {
    auto started = platform::start_process(print_args(), {"--exit", "3"});
    ASSERT_TRUE(started) << started.error().text;
    Process process = std::move(*started);
    auto code = platform::wait_process(process);
    ASSERT_TRUE(code) << code.error().text;
    EXPECT_EQ(*code, 3);
    // A finished wait leaves the handle at -1, so the next wait fails instead of using a closed
    // handle.
    EXPECT_EQ(process.native(), -1);
    EXPECT_FALSE(platform::wait_process(process));

    Process none;
    EXPECT_FALSE(platform::wait_process(none));  // never this process's own pseudo handle
}

TEST(Process, MoveAssignmentClosesTheHandleItHeld) {
    auto first = platform::start_process(print_args(), {"--exit", "4"});
    auto second = platform::start_process(print_args(), {"--exit", "5"});
    ASSERT_TRUE(first && second);
    // The handle is first shown to be valid, so the failed GetHandleInformation after the move
    // shows the assignment closed it. The moved-from Process is left at -1, and second now waits
    // on the exit-4 child.
    const auto replaced = reinterpret_cast<HANDLE>(second->native());
    DWORD flags = 0;
    ASSERT_TRUE(GetHandleInformation(replaced, &flags));

    *second = std::move(*first);
    EXPECT_FALSE(GetHandleInformation(replaced, &flags));
    EXPECT_EQ(first->native(), -1);
    auto code = platform::wait_process(*second);
    ASSERT_TRUE(code) << code.error().text;
    EXPECT_EQ(*code, 4);
}

TEST(StartDetached, FoundFromOurWorkingFolderRunsInTheGivenOne) {
    test::TempFolder dir;
    const fs::path there = dir.path() / L"working folder ü";
    fs::create_directories(there);
    // The bare program name is found through the program folder, which is made both the working
    // folder and the first PATH entry. The child has to run in `there`, whose name holds a space
    // and a non-ASCII letter; --cwd makes it print its working folder.
    PlantedFolder here(test::program_folder());

    CapturedStdout captured;
    EXPECT_TRUE(platform::start_detached(L"vintrela_print_args.exe", {"--cwd"}, there));
    // The child's end of the pipe closes when it ends: the read comes back then.
    EXPECT_EQ(captured.finish(), text_of(there));
}

}  // namespace
}  // namespace vintrela
