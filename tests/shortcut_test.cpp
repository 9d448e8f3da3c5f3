/*
 * Tests shortcut creation by writing .lnk files under a test machine root and reading them back
 * with lnkinfo. It checks the target, working folder, icon, description and target size for plain,
 * Cyrillic and non-UTF-8 folder names. It also checks that an existing file is replaced, the error
 * text when the folder is missing, and that a save whose final rename fails leaves nothing behind.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "install/paths.h"
#include "platform/process.h"
#include "platform/shortcut.h"
#include "support/stand_in.h"

namespace vintrela {
namespace {
namespace fs = std::filesystem;

// The fields that lnkinfo reads back from a shortcut ("Local path", "Working directory", ...).
std::map<std::string, std::string> lnkinfo(const fs::path& lnk) {
    // Each output line is split at its first colon and both sides trimmed. Lines without a colon
    // are skipped, and a repeated key keeps its first value, since emplace does not overwrite.
    auto out = platform::run_hidden({"lnkinfo", {lnk.string()}});
    EXPECT_TRUE(out) << (out ? "" : out.error().text);
    std::map<std::string, std::string> fields;
    if (!out) return fields;
    std::size_t at = 0;
    while (at < out->size()) {
        auto end = out->find('\n', at);
        if (end == std::string::npos) end = out->size();
        const std::string line = out->substr(at, end - at);
        at = end + 1;
        const auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        auto trim = [](std::string s) {
            const auto b = s.find_first_not_of(" \t");
            const auto e = s.find_last_not_of(" \t");
            return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
        };
        fields.emplace(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
    }
    return fields;
}

std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    // Names come in directory order, which is unspecified; the tests compare only folders with one
    // entry.
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    return names;
}

TEST(Shortcut, LnkinfoReadsBackTargetWorkingFolderIconAndDescription) {
    struct Case {
        const char* folder;    // under the machine's Program Files
        const char* expected;  // as lnkinfo shows it
    };
    const Case cases[] = {
        {"Vintrela", "Vintrela"},
        {"Игры Vintrela", "Игры Vintrela"},
        // Host paths are bytes; a part that is not UTF-8 goes in as U+FFFD.
        {"bad\xff"
         "name",
         "bad\xEF\xBF\xBDname"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        test::StandIn machine;
        const fs::path pf = machine.root() / "Program Files";
        const fs::path folder = pf / c.folder;
        const fs::path target = folder / "Vintrela.exe";
        test::write_text(target, "product");
        const fs::path menu = machine.root() / "Menu";
        fs::create_directories(menu);
        const fs::path lnk = menu / "Vintrela.lnk";

        ASSERT_TRUE(create_shortcut(lnk, target, folder));

        // The target, working folder and icon location all derive from this one folder path, so a
        // bad byte shows the same in all three.
        const std::string shown = (pf / c.expected).string();
        auto f = lnkinfo(lnk);
        EXPECT_EQ(f["Local path"], shown + "/Vintrela.exe");
        EXPECT_EQ(f["Working directory"], shown);
        EXPECT_EQ(f["Icon location"], shown + "/Vintrela.exe");
        EXPECT_EQ(f["Icon index"], "0");
        EXPECT_EQ(f["Description"], "Vintrela");
        EXPECT_EQ(f["File size"], "7 bytes");  // taken from the existing target

        // The header: its size and the shell link class id.
        const std::string bytes = test::read_text(lnk);
        ASSERT_GE(bytes.size(), 0x4Cu);
        EXPECT_EQ(bytes.substr(0, 20),
                  std::string("\x4C\0\0\0\x01\x14\x02\0\0\0\0\0\xC0\0\0\0\0\0\0\x46", 20));
        // Only the shortcut may remain in the menu folder, so no file used while saving may be
        // left there.
        EXPECT_EQ(names_in(menu), std::vector<std::string>{"Vintrela.lnk"});
    }
}

TEST(Shortcut, AnExistingShortcutIsReplaced) {
    test::StandIn machine;
    const fs::path lnk = machine.root() / "Vintrela.lnk";
    test::write_text(lnk, "not a shortcut at all");
    // Both the file that is not a shortcut and the first shortcut are overwritten, so lnkinfo must
    // see only the second target.
    ASSERT_TRUE(create_shortcut(lnk, "/old/Vintrela.exe", "/old"));
    ASSERT_TRUE(create_shortcut(lnk, "/new/Vintrela.exe", "/new"));
    auto f = lnkinfo(lnk);
    EXPECT_EQ(f["Local path"], "/new/Vintrela.exe");
    EXPECT_EQ(f["Working directory"], "/new");
    EXPECT_EQ(f["File size"], "0 bytes");  // a target that does not exist has none
}

TEST(Shortcut, AMissingFolderFailsNamingTheShortcut) {
    test::StandIn machine;
    const fs::path lnk = machine.root() / "no such folder" / "Vintrela.lnk";
    // The error names the shortcut path, then gives the system's error text and a code in
    // parentheses.
    EXPECT_EQ(create_shortcut(lnk, "/x/Vintrela.exe", "/x"),
              std::unexpected("Не удалось создать ярлык " + lnk.string() +
                              ": No such file or directory (0x80070003)"));
    // The missing parent folder must not be created.
    EXPECT_FALSE(fs::exists(lnk.parent_path()));
}

TEST(Shortcut, AFailedSaveLeavesNothingBehind) {
    test::StandIn machine;
    // A folder where the shortcut should go: the final rename fails, after the data was written.
    const fs::path dir = machine.root() / "Desktop";
    // A directory named like the shortcut makes the final rename fail with EISDIR.
    fs::create_directories(dir / "Vintrela.lnk");
    auto saved = platform::save_shell_link(
        dir / "Vintrela.lnk", {"/x/Vintrela.exe", "/x", "/x/Vintrela.exe", "Vintrela"});
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), std::string(std::strerror(EISDIR)) + " (0x80004005)");
    // The directory must still be the only entry and still empty, so nothing written before the
    // failed rename is left behind.
    EXPECT_EQ(names_in(dir), std::vector<std::string>{"Vintrela.lnk"});
    EXPECT_TRUE(fs::is_directory(dir / "Vintrela.lnk"));
    EXPECT_TRUE(fs::is_empty(dir / "Vintrela.lnk"));
}

}  // namespace
}  // namespace vintrela
