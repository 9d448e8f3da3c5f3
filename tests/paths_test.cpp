#include <gtest/gtest.h>

#include "install/paths.h"
#include "support/stand_in.h"

namespace vintrela {
namespace {
namespace fs = std::filesystem;

// Each variable that is set overrides the one before it. With neither set, the result is "Program
// Files" under the machine root. "/pf" wins once ProgramFiles is set, and "/pf64" wins once
// ProgramW6432 is set as well.
TEST(Paths, ProgramFilesPrefersProgramW6432ThenProgramFilesThenTheMachine) {
    test::StandIn machine;
    EXPECT_EQ(program_files_dir(), machine.root() / "Program Files");
    machine.set_env("ProgramFiles", "/pf");
    EXPECT_EQ(program_files_dir(), fs::path("/pf"));
    machine.set_env("ProgramW6432", "/pf64");
    EXPECT_EQ(program_files_dir(), fs::path("/pf64"));
    // An absolute value is taken unchanged, not trimmed.
    machine.set_env("ProgramW6432", "/pf64 ");
    EXPECT_EQ(program_files_dir(), fs::path("/pf64 "));
}

// Each value ("", ".", "rel", and " /pf" with its leading blank) counts as unset. ProgramW6432
// then falls through to ProgramFiles or to the root. ProgramData and PUBLIC fall back to their
// places under the root in the same way.
TEST(Paths, AValueThatIsNotAbsoluteCountsAsUnset) {
    // An empty or relative value would make a step act on the working folder.
    for (const char* value : {"", ".", "rel", " /pf"}) {
        test::StandIn machine;
        machine.set_env("ProgramW6432", value);
        EXPECT_EQ(program_files_dir(), machine.root() / "Program Files") << '"' << value << '"';
        machine.set_env("ProgramFiles", "/pf");
        EXPECT_EQ(program_files_dir(), fs::path("/pf")) << '"' << value << '"';
        machine.set_env("ProgramFiles", value);
        machine.set_env("ProgramData", value);
        machine.set_env("PUBLIC", value);
        EXPECT_EQ(program_files_dir(), machine.root() / "Program Files") << '"' << value << '"';
        EXPECT_EQ(start_menu_dir(),
                  machine.root() / "ProgramData/Microsoft/Windows/Start Menu/Programs/Vintrela");
        EXPECT_EQ(public_desktop_shortcut(), machine.root() / "Users/Public/Desktop/Vintrela.lnk");
    }
}

TEST(Paths, StartMenuAndPublicDesktop) {
    test::StandIn machine;
    EXPECT_EQ(start_menu_dir(),
              machine.root() / "ProgramData/Microsoft/Windows/Start Menu/Programs/Vintrela");
    EXPECT_EQ(public_desktop_shortcut(), machine.root() / "Users/Public/Desktop/Vintrela.lnk");
    machine.set_env("ProgramData", "/data");
    // The trailing slash of "/pub/" does not give a doubled separator in the shortcut path.
    machine.set_env("PUBLIC", "/pub/");
    EXPECT_EQ(start_menu_dir(), fs::path("/data/Microsoft/Windows/Start Menu/Programs/Vintrela"));
    EXPECT_EQ(public_desktop_shortcut(), fs::path("/pub/Desktop/Vintrela.lnk"));
}

// The shortcut only counts when its path resolves to an existing regular file. A folder of that
// name and a link to a missing file do not count. The same link counts once its target file
// exists.
TEST(Paths, DesktopShortcutExistsOnlyForAFile) {
    test::StandIn machine;
    const fs::path lnk = public_desktop_shortcut();
    EXPECT_FALSE(desktop_shortcut_exists());

    fs::create_directories(lnk);
    EXPECT_FALSE(desktop_shortcut_exists());  // a folder of that name
    fs::remove(lnk);

    fs::create_symlink(machine.root() / "gone.lnk", lnk);
    EXPECT_FALSE(desktop_shortcut_exists());  // a broken link
    test::write_text(machine.root() / "gone.lnk", "x");
    EXPECT_TRUE(desktop_shortcut_exists());  // the same link, now with its file
    fs::remove(lnk);

    test::write_text(lnk, "x");
    EXPECT_TRUE(desktop_shortcut_exists());
}

// "Vintrela" is appended unless the last name already matches it regardless of case, and a
// trailing slash is kept. "Vintrela2" does not match. A final ".." gets the name appended, while a
// final "." after "Vintrela" is left as given. An empty choice gives the relative "Vintrela".
TEST(Paths, NormalizeInstallDirEndsInTheProductFolder) {
    const std::pair<const char*, const char*> cases[] = {
        {"/games", "/games/Vintrela"},
        {"/games/vintrela", "/games/vintrela"},
        {"/games/VINTRELA/", "/games/VINTRELA/"},
        {"/", "/Vintrela"},
        {"/games/Vintrela2", "/games/Vintrela2/Vintrela"},
        {"/games/Vintrela/..", "/games/Vintrela/../Vintrela"},
        {"", "Vintrela"},
        {"/games/Vintrela/.", "/games/Vintrela/."},
        {"/games/Vintrela/./", "/games/Vintrela/./"},
        {"apps", "apps/Vintrela"},
    };
    for (const auto& [chosen, expected] : cases) {
        EXPECT_EQ(normalize_install_dir(chosen).native(), expected) << "chosen: " << chosen;
    }
}

// Double slashes collapse, a ".." at the root stays at "/", and a trailing slash or a final "."
// leaves a trailing slash. A relative or empty input is resolved against the working folder. The
// final check confirms that "/opt/x/none" does not exist, so the expected results cannot come from
// the disk.
TEST(Paths, FullFolderResolvesDotsByTheTextBeforeTheDiskIsAsked) {
    // "none" exists nowhere: a ".." takes the name before it away whatever the disk holds.
    const std::string work = fs::current_path().native();
    const std::pair<std::string, std::string> cases[] = {
        {"/opt/x/none/../Apps", "/opt/x/Apps"},
        {"/opt/x/none/../../y/./Apps/", "/opt/y/Apps/"},
        {"/opt//x/./Vintrela", "/opt/x/Vintrela"},
        {"/games/Vintrela/..", "/games/"},
        {"/../..", "/"},
        {"/games/Vintrela/.", "/games/Vintrela/"},
        {"/opt/x/Vintrela", "/opt/x/Vintrela"},
        {"rel/none/../Apps", work + "/rel/Apps"},
        {"./a/../b", work + "/b"},
        {"", work + "/"},
    };
    for (const auto& [given, expected] : cases) {
        const auto full = full_folder(given);
        ASSERT_TRUE(full) << given << ": " << full.error().text;
        EXPECT_EQ(full->native(), expected) << "given: " << given;
    }
    EXPECT_FALSE(fs::exists("/opt/x/none"));
}

}  // namespace
}  // namespace vintrela
