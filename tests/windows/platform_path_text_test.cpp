#include <gtest/gtest.h>

#include "platform/path_text.h"
#include "platform/windows/wide.h"

namespace vintrela {
namespace {
namespace fs = std::filesystem;

TEST(WinPathText, UnicodePathsRoundTripAndLoneSurrogatesShowAsReplacement) {
    const std::string text = "C:\\Программы\\Vintrela ✓\\файл.txt";
    const fs::path p = platform::path_from_utf8(text);
    EXPECT_EQ(p.native(), L"C:\\Программы\\Vintrela ✓\\файл.txt");
    EXPECT_EQ(platform::display_path(p), text);
    // NTFS names may hold unpaired surrogates; they have no UTF-8 form.
    EXPECT_EQ(platform::display_path(fs::path(std::wstring(L"a\xD800") + L"b\xDC00")),
              "a\xEF\xBF\xBD"
              "b\xEF\xBF\xBD");
    // Invalid UTF-8 becomes U+FFFD on the way in.
    EXPECT_EQ(platform::path_from_utf8("x\xFFy").native(), L"x\xFFFDy");
}

}  // namespace
}  // namespace vintrela
