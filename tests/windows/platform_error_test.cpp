/*
 * Checks how Windows error codes become the program's error values. os_error_text gives the system
 * message followed by " (os error N)", is_not_found_code singles out the codes for missing things,
 * and os_error bundles code, flag and text. io_error maps std::error_code values from the system,
 * generic and iostream categories onto Windows codes.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/error.h"
#include "platform/windows/wide.h"
#include "windows/win_test_support.h"

namespace vintrela {
namespace {

TEST(WinOsError, TextIsTheSystemsMessageThenTheCode) {
    for (const int code : {ERROR_ACCESS_DENIED, ERROR_SHARING_VIOLATION, ERROR_FILE_NOT_FOUND}) {
        const std::string text = platform::os_error_text(code);
        const std::string tail = " (os error " + std::to_string(code) + ")";
        // Longer than the tail, so some message stands in front of it.
        ASSERT_GT(text.size(), tail.size()) << text;
        EXPECT_TRUE(text.ends_with(tail)) << text;
        // The message's own line break does not reach the text.
        EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
        // The character before the tail is not a blank, so the message's trailing space is trimmed
        // as well as its line break.
        EXPECT_NE(text[text.size() - tail.size() - 1], ' ') << text;
    }
    // 0x3FFFFFFF is 1073741823 in decimal; even for such a code the text ends with that decimal
    // number.
    EXPECT_TRUE(platform::os_error_text(0x3FFFFFFF).ends_with(" (os error 1073741823)"));
}

TEST(WinOsError, ExactlyTheFiveNotFoundCodes) {
    struct Case {
        int code;
        bool not_found;
    };
    // The five true cases all mean a missing file, folder, drive or network name. The false ones
    // mean something exists but is locked, denied, not empty or not a folder.
    const Case cases[] = {
        {ERROR_FILE_NOT_FOUND, true},     {ERROR_PATH_NOT_FOUND, true},
        {ERROR_INVALID_DRIVE, true},      {ERROR_BAD_NETPATH, true},
        {ERROR_BAD_NET_NAME, true},       {ERROR_ACCESS_DENIED, false},
        {ERROR_SHARING_VIOLATION, false}, {ERROR_LOCK_VIOLATION, false},
        {ERROR_DIR_NOT_EMPTY, false},     {ERROR_DIRECTORY, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::is_not_found_code(c.code), c.not_found) << c.code;
        const auto e = platform::os_error(c.code);
        EXPECT_EQ(e.code, c.code);
        EXPECT_EQ(e.not_found, c.not_found) << c.code;
        EXPECT_EQ(e.text, platform::os_error_text(c.code));
    }
}

TEST(WinOsError, LastErrorIsTheThreadsLastError) {
    SetLastError(ERROR_SHARING_VIOLATION);
    // Nothing may run between the two calls that resets the thread's last error.
    EXPECT_EQ(platform::last_os_error(), ERROR_SHARING_VIOLATION);
}

TEST(WinOsError, StandardLibraryErrorsCarryWindowsCodes) {
    test::TempFolder dir;
    // The library reports some failures with the system's codes, others with the C runtime's;
    // both come out as Windows errors, a missing file as not found.
    std::error_code ec;
    (void)std::filesystem::file_size(dir.path() / "missing.txt", ec);
    ASSERT_TRUE(ec);
    auto e = platform::io_error(ec);
    EXPECT_TRUE(e.not_found) << e.text;
    // Whichever code the library chose, it is one that io_error counts as not found and shows in
    // the tail.
    EXPECT_TRUE(e.text.ends_with(" (os error " + std::to_string(e.code) + ")")) << e.text;

    e = platform::io_error(std::error_code(ERROR_SHARING_VIOLATION, std::system_category()));
    // A code in the system category is already a Windows code and passes through unchanged.
    EXPECT_EQ(e.code, ERROR_SHARING_VIOLATION);
    EXPECT_FALSE(e.not_found);

    // Generic codes are translated: no_such_file_or_directory becomes a not-found Windows code,
    // and permission_denied becomes ERROR_ACCESS_DENIED.
    e = platform::io_error(std::make_error_code(std::errc::no_such_file_or_directory));
    EXPECT_TRUE(e.not_found);
    EXPECT_TRUE(platform::is_not_found_code(e.code));
    e = platform::io_error(std::make_error_code(std::errc::permission_denied));
    EXPECT_EQ(e.code, ERROR_ACCESS_DENIED);

    // An iostream error has no Windows code, so io_error gives code 0, not-found false and still a
    // non-empty text.
    e = platform::io_error(std::make_error_code(std::io_errc::stream));
    EXPECT_EQ(e.code, 0);
    EXPECT_FALSE(e.not_found);
    EXPECT_FALSE(e.text.empty());
}

}  // namespace
}  // namespace vintrela
