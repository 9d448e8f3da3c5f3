// The folder chooser's start folder on Windows paths: drive letters, both separators, runs of
// them, and texts far longer than any path the system takes.
#include <gtest/gtest.h>

#include "main/folder_picker.h"
#include "platform/folder_picker.h"
#include "platform/path_text.h"
#include "temp_folder.h"

namespace vintrela {
namespace {
namespace fs = std::filesystem;

std::string utf8(const fs::path& p) {
    return platform::path_to_utf8(p);
}

TEST(FolderSearch, TheNearestExistingFolderOfWindowsPaths) {
    test::TempFolder temp;
    const fs::path base = temp.path();
    fs::create_directories(base / L"Program Files" / L"Игры");
    {
        HANDLE file = CreateFileW((base / L"file.txt").c_str(), GENERIC_WRITE, 0, nullptr,
                                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        CloseHandle(file);
    }
    const std::string pf = utf8(base / L"Program Files");
    std::string forward = pf;
    for (char& c : forward) c = c == '\\' ? '/' : c;
    std::string up_again = utf8(base / L"n1" / L"n2" / L"n3" / L"n4" / L"n5" / L"n6");
    for (int i = 0; i < 6; ++i) up_again += "\\..";
    const struct {
        std::string current;
        std::optional<fs::path> start;
    } cases[] = {
        {pf + "\\Vintrela", base / L"Program Files"},
        {pf + "\\Игры\\Vintrela", base / L"Program Files" / L"Игры"},
        {pf + "\\a\\b\\c", base / L"Program Files"},
        {pf + "\\\\a\\\\", base / L"Program Files"},
        {forward + "/Vintrela", platform::path_from_utf8(forward)},
        {pf + "\\", platform::path_from_utf8(pf + "\\")},
        {utf8(base / L"file.txt") + "\\x", base},
        {"Q:\\no\\such\\drive", std::nullopt},
        {"", std::nullopt},
        {"no-such-relative\\folder", std::nullopt},
        {"C:\\", platform::path_from_utf8("C:\\")},
        {pf + std::string("\0x", 2), base},
        // Windows takes ".." back by the text alone, so missing folders before it are no
        // obstacle, and the text's own folder is the nearest.
        {up_again + "\\Program Files\\Игры",
         platform::path_from_utf8(up_again + "\\Program Files\\Игры")},
        {up_again + "\\Program Files\\gone",
         platform::path_from_utf8(up_again + "\\Program Files")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(nearest_existing_folder(c.current), c.start) << c.current;
    }
}

// A megabyte of text is searched at once: ancestors longer than any path the system takes are
// passed over without asking it, and the others are not asked one by one.
TEST(FolderSearch, AVeryLongTextIsSearchedAtOnce) {
    test::TempFolder temp;
    const std::string base = utf8(temp.path());
    std::string deep = base;
    while (deep.size() < (1u << 20)) deep += "\\a";
    EXPECT_EQ(nearest_existing_folder(deep), temp.path());
    EXPECT_EQ(nearest_existing_folder(base + "\\" + std::string(1u << 20, 'x')), temp.path());
    EXPECT_FALSE(platform::names_existing_folder(platform::native_from_utf8(deep)));
}

}  // namespace
}  // namespace vintrela
