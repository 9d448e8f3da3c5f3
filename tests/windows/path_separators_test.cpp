// Paths as Windows writes them: the folders the program is given, read by their text, and the
// paths in the texts that a user reads, with "\" between their parts.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "install/entry_names.h"
#include "install/paths.h"
#include "install/payload.h"
#include "platform/path_text.h"
#include "windows/temp_folder.h"

namespace vintrela {
namespace {
namespace fs = std::filesystem;

TEST(WinFolders, DotsAreResolvedByTheTextAndSeparatorsBecomeTheSystems) {
    const std::pair<std::wstring, std::wstring> cases[] = {
        {L"C:\\x\\none\\..\\Apps", L"C:\\x\\Apps"},
        {L"C:/x/./none/../y/", L"C:\\x\\y\\"},
        {L"C:\\a\\..\\..\\b", L"C:\\b"},
        {L"D:\\Games\\Vintrela\\..", L"D:\\Games\\"},
    };
    for (const auto& [given, expected] : cases) {
        const auto full = full_folder(given);
        ASSERT_TRUE(full) << full.error().text;
        EXPECT_EQ(full->native(), expected) << platform::display_path(given);
    }
    // A relative folder is the working folder's.
    const auto relative = full_folder(L"sub\\..\\Apps");
    ASSERT_TRUE(relative);
    EXPECT_EQ(relative->native(), (fs::current_path() / L"Apps").native());
}

TEST(WinFolders, ShownPathsUseBackslashesWhateverTheyWereBuiltFrom) {
    EXPECT_EQ(platform::display_path(fs::path(L"C:\\Program Files/Vintrela/tweaks/i18n")),
              "C:\\Program Files\\Vintrela\\tweaks\\i18n");
    EXPECT_EQ(platform::display_path(fs::path(L"\\\\server/share\\x")), "\\\\server\\share\\x");
    const auto rel = safe_relative_path("tweaks/i18n/pt.json");
    ASSERT_TRUE(rel);
    EXPECT_EQ(rel->native(), L"tweaks\\i18n\\pt.json");
}

TEST(WinFolders, AnUnpackErrorNamesItsFolderWithBackslashesOnly) {
    // A file where the payload needs the folder "tweaks": the error names the folder below it.
    test::TempFolder dir;
    const fs::path folder = dir.path() / L"Vintrela";
    fs::create_directories(folder);
    std::ofstream(folder / L"tweaks") << "not a folder";
    const auto error = unpack_payload(folder, {});
    ASSERT_TRUE(error);
    const std::string tweaks = platform::display_path(folder / L"tweaks") + "\\";
    EXPECT_EQ(error->rfind(tweaks, 0), 0u) << *error;
    EXPECT_EQ(error->find('/'), std::string::npos) << *error;
}

}  // namespace
}  // namespace vintrela
