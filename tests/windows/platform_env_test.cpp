/*
 * Checks the Windows side of the platform environment calls against what the system itself
 * reports. env_var and env_path read variables set through SetEnvironmentVariableW, env_folder
 * keeps only absolute folders, and temp_dir, current_exe and process_id are compared with
 * GetTempPathW and GetCurrentProcessId. EnvVar sets or unsets one variable for a scope and deletes
 * it when the scope ends, so no test leaves a variable behind. The argument test starts this same
 * program as a child running a disabled test, hands it awkward arguments, and reads back what
 * program_args gave the child from a file whose path the child takes from VINTRELA_TEST_ARGS_OUT.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <optional>

#include "platform/env.h"
#include "platform/windows/wide.h"
#include "windows/win_test_support.h"

namespace vintrela {
namespace {
namespace fs = std::filesystem;

// Sets (or, with nullopt, unsets) a variable for one test.
class EnvVar {
  public:
    // A nullopt value passes nullptr, which deletes the variable, so the same class covers both
    // "set" and "unset" cases.
    EnvVar(const wchar_t* name, std::optional<std::wstring> value) : name_(name) {
        SetEnvironmentVariableW(name_, value ? value->c_str() : nullptr);
    }
    // Always deletes rather than restoring an earlier value, which is why every name used here is
    // one only these tests set.
    ~EnvVar() { SetEnvironmentVariableW(name_, nullptr); }
    // A copy would delete the variable when it died, while the original still expected it to be
    // set.
    EnvVar(const EnvVar&) = delete;
    EnvVar& operator=(const EnvVar&) = delete;

  private:
    // Points at the caller's string; every caller passes a literal, which outlives the object.
    const wchar_t* name_;
};

TEST(WinEnv, AnEmptyValueIsSetAnUnsetOneIsNot) {
    {
        EnvVar v(L"VINTRELA_TEST_VAR", L"");
        EXPECT_EQ(platform::env_var("VINTRELA_TEST_VAR"), std::optional<std::string>(""));
        EXPECT_EQ(platform::env_path("VINTRELA_TEST_VAR"), std::optional<fs::path>(fs::path()));
    }
    // The inner scope has ended and the variable is deleted, so an empty value and a missing one
    // must give different answers.
    EXPECT_EQ(platform::env_var("VINTRELA_TEST_VAR"), std::nullopt);
    EXPECT_EQ(platform::env_path("VINTRELA_TEST_VAR"), std::nullopt);
    // An earlier failure's last error must not make an empty value look unset.
    EnvVar v(L"VINTRELA_TEST_VAR", L"");
    // GetEnvironmentVariableW returns 0 both for an empty value and for a missing one. This stale
    // code checks that a leftover last error is not taken as the answer.
    SetLastError(ERROR_ENVVAR_NOT_FOUND);
    EXPECT_EQ(platform::env_var("VINTRELA_TEST_VAR"), std::optional<std::string>(""));
}

TEST(WinEnv, LongAndUnicodeValuesComeBackWhole) {
    // 5000 characters is far beyond MAX_PATH, so a path-sized buffer would cut the value short.
    const std::wstring long_value(5000, L'x');
    EnvVar a(L"VINTRELA_TEST_LONG", long_value);
    EXPECT_EQ(platform::env_path("VINTRELA_TEST_LONG")->native(), long_value);
    EnvVar b(L"VINTRELA_TEST_UNICODE", L"D:\\Программы");
    EXPECT_EQ(platform::env_var("VINTRELA_TEST_UNICODE"), "D:\\Программы");
    EXPECT_EQ(platform::env_path("VINTRELA_TEST_UNICODE")->native(), L"D:\\Программы");
}

TEST(WinEnv, OnlyAbsoluteFoldersCount) {
    struct Case {
        std::optional<std::wstring> value;
        bool counts;
    };
    // An absolute Windows path needs both a drive or server part and a root separator.
    // "\\no-drive" has only the separator and "D:drive-relative" only the drive, so neither
    // counts.
    const Case cases[] = {
        {L"D:\\Program Files", true},
        {L"\\\\server\\share\\apps", true},
        {L"", false},
        {L"relative\\folder", false},
        {L"\\no-drive", false},
        {L"D:drive-relative", false},
        {std::nullopt, false},
    };
    // Each EnvVar lives for one iteration, so a case never sees the previous case's value.
    for (const auto& c : cases) {
        EnvVar v(L"VINTRELA_TEST_FOLDER", c.value);
        const auto folder = platform::env_folder("VINTRELA_TEST_FOLDER");
        EXPECT_EQ(folder.has_value(), c.counts)
            << (c.value ? platform::win::narrow(*c.value) : "unset");
        // An accepted folder comes back character for character, not normalised.
        if (folder && c.value) {
            EXPECT_EQ(folder->native(), *c.value);
        }
    }
}

TEST(WinEnv, FallbacksAreTheSystemsUsualFolders) {
    // Exact literals: these C: paths are expected whatever drive the test system really uses.
    EXPECT_EQ(platform::fallback_program_files().native(), L"C:\\Program Files");
    EXPECT_EQ(platform::fallback_program_data().native(), L"C:\\ProgramData");
    EXPECT_EQ(platform::fallback_public().native(), L"C:\\Users\\Public");
}

TEST(WinEnv, TempDirIsTheSystemsWithoutItsTrailingSeparator) {
    wchar_t buf[MAX_PATH + 1];
    // The returned length excludes the terminating NUL, and the path it describes ends in a
    // backslash.
    const DWORD n = GetTempPathW(MAX_PATH + 1, buf);
    ASSERT_GT(n, 0u);
    const fs::path temp = platform::temp_dir();
    EXPECT_TRUE(temp.is_absolute());
    // A path ending in a separator has no filename, so this fails if the trailing backslash is
    // kept.
    EXPECT_TRUE(temp.has_filename()) << temp.string();
    // Appending "x" makes the separator irrelevant: "C:\Temp\" / "x" and "C:\Temp" / "x" both give
    // "C:\Temp\x".
    EXPECT_EQ(temp / "x", fs::path(std::wstring(buf, n)) / "x");
}

TEST(WinEnv, TheRunningExecutableAndProcessId) {
    const auto exe = platform::current_exe();
    ASSERT_TRUE(exe);
    EXPECT_TRUE(exe->is_absolute());
    EXPECT_EQ(exe->filename(), L"vintrela_windows_tests.exe");
    EXPECT_TRUE(fs::is_regular_file(*exe));
    EXPECT_EQ(platform::process_id(), GetCurrentProcessId());
}

// The child's half of the test below: it writes its own arguments, each ending in a NUL.
TEST(WinProgramArgs, DISABLED_ChildWritesItsArguments) {
    const auto out = platform::env_path("VINTRELA_TEST_ARGS_OUT");
    ASSERT_TRUE(out);
    std::ofstream file(*out, std::ios::binary);
    // The test runner's own two switches come first.
    const auto args = platform::program_args(0, nullptr);
    // Each argument is followed by a NUL, so empty arguments and arguments holding tabs or
    // newlines can still be told apart.
    for (std::size_t i = 2; i < args.size(); ++i) file << args[i] << '\0';
}

TEST(WinProgramArgs, QuotedArgumentsComeBackUnchanged) {
    test::TempFolder dir;
    const fs::path out = dir.path() / "args.bin";
    // The cases probe Windows command-line quoting: an empty argument, blanks only, an embedded
    // quote, a trailing backslash that a closing quote would follow, and backslashes directly
    // before a quote.
    const std::vector<std::string> args = {
        "plain",
        "with blanks",
        "",
        "a\"quote",
        "trailing\\",
        "C:\\Program Files\\",
        "\\\\\"three",
        "tab\tand\nline",
        "  ",
        "Программы ✓",
        "/d=C:\\Apps\\Vintrela",
    };
    EnvVar env(L"VINTRELA_TEST_ARGS_OUT", out.native());
    test::ChildTest child("WinProgramArgs.DISABLED_ChildWritesItsArguments", args);
    ASSERT_TRUE(child.started());
    // Waits up to 120 s; exit code 0 means the child's test passed.
    ASSERT_EQ(child.exit_code(120'000), std::optional<DWORD>(0));

    std::vector<std::string> got;
    const std::string bytes = test::read_text(out);
    // Every piece ends in a NUL, so "a\0\0b\0" splits into "a", "" and "b".
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t end = bytes.find('\0', at);
        got.push_back(bytes.substr(at, end - at));
        at = end + 1;
    }
    EXPECT_EQ(got, args);
}

}  // namespace
}  // namespace vintrela
