// Paths as the system resolves them: letter case and long forms, and what is not there.
#include <gtest/gtest.h>

#include "platform/files.h"
#include "windows/temp_folder.h"

namespace vintrela::platform {
namespace {
namespace fs = std::filesystem;

TEST(WinResolvedPath, GivesTheFoldersOwnSpellingInItsPlainForm) {
    test::TempFolder dir;
    fs::create_directories(dir.path() / L"Real Folder" / L"Inner");
    // Typed in lower case, unlike the folders made above.
    std::wstring typed = (dir.path() / L"real folder" / L"inner").native();
    const auto resolved = resolved_path(typed);
    ASSERT_TRUE(resolved) << resolved.error().text;
    EXPECT_FALSE(resolved->native().starts_with(L"\\\\?\\")) << resolved->native();
    // The last two parts come back in the case they were created with.
    EXPECT_EQ(resolved->filename(), L"Inner");
    EXPECT_EQ(resolved->parent_path().filename(), L"Real Folder");
    EXPECT_TRUE(fs::equivalent(*resolved, typed));
    EXPECT_FALSE(is_link(typed));
}

TEST(WinResolvedPath, AMissingPathIsNotFound) {
    test::TempFolder dir;
    const auto resolved = resolved_path(dir.path() / L"absent");
    ASSERT_FALSE(resolved);
    // A missing path reports not_found, and is_link on it gives false.
    EXPECT_TRUE(resolved.error().not_found);
    EXPECT_FALSE(is_link(dir.path() / L"absent"));
}

}  // namespace
}  // namespace vintrela::platform
