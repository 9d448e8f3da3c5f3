/*
 * Tests `parse_args`, which turns the command-line arguments and the path of the running
 * executable into a `State`. A stem of exactly "uninstall", in any ASCII case, selects uninstall
 * mode. Flags match regardless of ASCII case only. "--dir" takes the next argument, and "/D="
 * takes the rest of the command line. Table rows run through a parameterized suite that compares
 * every field of `State`.
 */
#include "install/options.h"

#include <gtest/gtest.h>

#include "platform/path_text.h"
#include "support/case_name.h"

namespace vintrela {
namespace {

using Args = std::vector<std::string>;
// This name never selects uninstall mode, so in the tests that use it only the arguments decide.
const std::filesystem::path kSetup = "/downloads/setup.exe";

// The extension does not matter ("uninstall" with none counts). Any other text around the stem
// does: " (2)", ".old", a leading dot or a longer name. A path with no file name, or no path at
// all, gives install mode.
TEST(FileNameTest, StemNamedUninstallInAnyCaseStartsUninstallMode) {
    struct Case {
        const char* exe;
        bool uninstall;
    };
    const Case cases[] = {
        {"/p/uninstall.exe", true},      {"/p/Uninstall.exe", true},
        {"/p/UNINSTALL.EXE", true},      {"/p/UnInstall.EXE", true},
        {"/p/uninstall", true},          {"/p/uninstall (2).exe", false},
        {"/p/uninstall.old.exe", false}, {"/p/setup.exe", false},
        {"/p/.uninstall", false},        {"/p/Vintrela-uninstall-4242.exe", false},
        {"/p/unınstall.exe", false},  // dotless i is not folded
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_args({}, std::filesystem::path(c.exe)).uninstall, c.uninstall) << c.exe;
    }
    EXPECT_FALSE(parse_args({}, std::nullopt).uninstall);
    EXPECT_FALSE(parse_args({}, std::filesystem::path("/p/")).uninstall);
}

TEST(ParseArgs, NoArgumentsGiveInstallModeWithNothingSet) {
    const State st = parse_args({}, kSetup);
    EXPECT_FALSE(st.dir);
    EXPECT_FALSE(st.uninstall || st.silent || st.passive || st.relaunch || st.purge || st.child);
}

struct FlagCase {
    Args args;
    std::optional<std::string> dir;
    bool uninstall, silent, passive, relaunch, purge, child;
};

// gtest uses this to print a row. Brackets around each argument make empty or blank-padded
// arguments visible, so {"/D=", "/S"} shows as "[/D=][/S]".
void PrintTo(const FlagCase& c, std::ostream* os) {
    for (const auto& a : c.args) *os << "[" << a << "]";
}

class ParseArgsTable : public ::testing::TestWithParam<FlagCase> {};

TEST_P(ParseArgsTable, GivesTheExpectedState) {
    const FlagCase& c = GetParam();
    const State st = parse_args(c.args, kSetup);
    std::string shown;
    for (const auto& a : c.args) shown += "[" + a + "]";
    ASSERT_EQ(st.dir.has_value(), c.dir.has_value()) << shown;
    if (c.dir) {
        EXPECT_EQ(st.dir->string(), *c.dir) << shown;
    }
    EXPECT_EQ(st.uninstall, c.uninstall) << shown;
    EXPECT_EQ(st.silent, c.silent) << shown;
    EXPECT_EQ(st.passive, c.passive) << shown;
    EXPECT_EQ(st.relaunch, c.relaunch) << shown;
    EXPECT_EQ(st.purge, c.purge) << shown;
    EXPECT_EQ(st.child, c.child) << shown;
}

// The rows fix these rules. "--dir" takes the next argument even if it looks like a flag. A
// "--dir" with nothing after it sets no folder. A later "--dir" or "/D=" replaces an earlier
// folder. A non-empty "/D=" swallows all later arguments joined by single blanks, so "/D=C:\\X /S"
// is the folder and "/S" is not read. An empty "/D=" sets nothing and lets a following "/S" count.
// "-s", "/silent", "--dir=", a bare "/D", "/S " with a trailing blank and any other text are
// ignored.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseArgsTable,
    ::testing::Values(
        //      args                                   dir            un     si     pa     re     pu
        //      ch
        FlagCase{{"/S"}, {}, false, true, false, false, false, false},
        FlagCase{{"/s"}, {}, false, true, false, false, false, false},
        FlagCase{{"/P", "/r"}, {}, false, false, true, true, false, false},
        FlagCase{{"--UNINSTALL"}, {}, true, false, false, false, false, false},
        FlagCase{{"--Purge", "--CHILD"}, {}, false, false, false, false, true, true},
        FlagCase{
            {"--dir", "D:\\Apps\\X", "/S"}, "D:\\Apps\\X", false, true, false, false, false, false},
        FlagCase{{"--dir", "/S"}, "/S", false, false, false, false, false, false},
        FlagCase{{"--dir"}, {}, false, false, false, false, false, false},
        FlagCase{{"/S", "--dir"}, {}, false, true, false, false, false, false},
        FlagCase{{"--dir", "A", "--dir", "B"}, "B", false, false, false, false, false, false},
        FlagCase{{"--dir", "A", "/d=B"}, "B", false, false, false, false, false, false},
        FlagCase{{"/D=B", "--dir", "A"}, "B --dir A", false, false, false, false, false, false},
        FlagCase{{"/S", "/D=C:\\Program", "Files\\Vintrela"},
                 "C:\\Program Files\\Vintrela",
                 false,
                 true,
                 false,
                 false,
                 false,
                 false},
        FlagCase{{"/D=C:\\X", "/S"}, "C:\\X /S", false, false, false, false, false, false},
        FlagCase{{"/D=", "/S"}, {}, false, true, false, false, false, false},
        FlagCase{{"/D=x"}, "x", false, false, false, false, false, false},
        FlagCase{{"/d=x"}, "x", false, false, false, false, false, false},
        FlagCase{{"/D=  two  blanks", "", "end"},
                 "  two  blanks  end",
                 false,
                 false,
                 false,
                 false,
                 false,
                 false},
        FlagCase{{"Программа"}, {}, false, false, false, false, false, false},
        FlagCase{{"-s", "/silent", "--dir=C:\\X", "/D", "/S "},
                 {},
                 false,
                 false,
                 false,
                 false,
                 false,
                 false},
        FlagCase{
            {"--uninstall", "--child", "--dir", "C:\\Program Files\\Vintrela", "/S", "--purge"},
            "C:\\Program Files\\Vintrela",
            true,
            true,
            false,
            false,
            true,
            true},
        // Only A-Z fold: the Kelvin sign is not a "k" and the Turkish dotted I is not an "i".
        FlagCase{
            {"--unİnstall", "--purge\xE2\x84\xAA"}, {}, false, false, false, false, false, false}),
    [](const auto& row) {
        // Each test name is built from the row index and its arguments joined with blanks.
        std::string text;
        for (const auto& a : row.param.args) text += a + " ";
        return test::case_name(row.index, text);
    });

// The temporary copy's stem contains "uninstall" but is not exactly that word, so only "--child"
// takes effect.
TEST(ParseArgs, TheTemporaryCopysOwnNameDoesNotMakeItAnUninstaller) {
    const State st =
        parse_args({"--child"}, std::filesystem::path("/tmp/Vintrela-uninstall-77.exe"));
    EXPECT_FALSE(st.uninstall);
    EXPECT_TRUE(st.child);
}

TEST(ParseArgs, FolderTextIsKeptAsWritten) {
    // Not UTF-8, blanks at the ends: taken as written, not trimmed, nothing dropped. The path
    // is the platform's own from that text (the same bytes on the host, UTF-16 on Windows).
    const std::string odd = " \xFF\xFE odd ";
    const State st = parse_args({"--dir", odd}, kSetup);
    ASSERT_TRUE(st.dir);
    EXPECT_EQ(st.dir->native(), platform::path_from_utf8(odd).native());
    // Each of the two bytes that are not valid UTF-8 shows as U+FFFD. The blanks at both ends are
    // kept.
    EXPECT_EQ(platform::display_path(*st.dir), " \uFFFD\uFFFD odd ");
}

}  // namespace
}  // namespace vintrela
