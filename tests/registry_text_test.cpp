// The Windows bytes of text values, written out by hand so that neither side of the codec checks
// itself.
#include "platform/registry_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vintrela {
namespace {
using Bytes = std::vector<std::uint8_t>;

// Each case runs both ways: the text is encoded and compared with the hand-written bytes, and then
// those same bytes are read back as a REG_SZ value; every encoding ends in exactly one NUL unit,
// two zero bytes.
TEST(RegSzBytes, TextIsUtf16LeWithOneNul) {
    struct Case {
        const char* what;
        std::string text;
        Bytes bytes;
        std::string read_back;  // what the bytes read as
    };
    // For the surrogate pair, U+1F600 minus 0x10000 is 0xF600; its top ten bits, 0x3D, give D83D
    // and its low ten bits, 0x200, give DE00, stored low byte first as 3D D8 00 DE.
    const Case cases[] = {
        {"empty", "", {0, 0}, ""},
        {"ascii", "Ab", {'A', 0, 'b', 0, 0, 0}, "Ab"},
        {"two-byte UTF-8", "\u0416", {0x16, 0x04, 0, 0}, "\u0416"},
        {"three-byte UTF-8", "\u20AC", {0xAC, 0x20, 0, 0}, "\u20AC"},
        {"outside the BMP, a surrogate pair",
         "\U0001F600",
         {0x3D, 0xD8, 0x00, 0xDE, 0, 0},
         "\U0001F600"},
        {"invalid UTF-8 becomes U+FFFD",
         std::string("a\xFF", 2),
         {'a', 0, 0xFD, 0xFF, 0, 0},
         "a\uFFFD"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::reg_sz_bytes(c.text), c.bytes) << c.what;
        // read_back differs from text only where the input was not valid UTF-8: the 0xFF byte was
        // written as U+FFFD, so it reads back as that character and not as the original byte.
        EXPECT_EQ(platform::reg_value_text({platform::REG_TYPE_SZ, c.bytes}), c.read_back)
            << c.what;
    }
}

// Only the SZ, EXPAND_SZ and MULTI_SZ types give text, and DWORD or BINARY bytes that look like
// UTF-16 still give none. Missing, repeated or half NULs are tolerated: trailing NUL units are
// dropped, a final odd byte is ignored, and a surrogate without a partner reads as U+FFFD.
TEST(RegValueText, ReadsTheThreeTextTypesAndNothingElse) {
    struct Case {
        const char* what;
        std::uint32_t type;
        Bytes bytes;
        std::optional<std::string> text;
    };
    const Case cases[] = {
        {"expand string unexpanded",
         platform::REG_TYPE_EXPAND_SZ,
         {'%', 0, 'X', 0, '%', 0, 0, 0},
         "%X%"},
        {"multi string joined by line feeds",
         platform::REG_TYPE_MULTI_SZ,
         {'a', 0, 0, 0, 'b', 0, 0, 0, 0, 0},
         "a\nb"},
        {"no terminating NUL", platform::REG_TYPE_SZ, {'a', 0, 'b', 0}, "ab"},
        {"several trailing NULs", platform::REG_TYPE_SZ, {'a', 0, 0, 0, 0, 0}, "a"},
        {"odd last byte left out", platform::REG_TYPE_SZ, {'a', 0, 'b'}, "a"},
        {"no bytes at all", platform::REG_TYPE_SZ, {}, ""},
        {"a lone surrogate becomes U+FFFD", platform::REG_TYPE_SZ, {0x3D, 0xD8, 0, 0}, "\uFFFD"},
        {"a number is no text", platform::REG_TYPE_DWORD, {'a', 0, 0, 0}, std::nullopt},
        {"binary is no text", platform::REG_TYPE_BINARY, {'a', 0, 0, 0}, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::reg_value_text({c.type, c.bytes}), c.text) << c.what;
    }
}

}  // namespace
}  // namespace vintrela
