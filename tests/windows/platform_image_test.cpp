// The program's icon from its icon group resource: this test program carries the product's icon
// as its own group 32512 (program_icon.rc), so the call reads what the setup's exe would.
#include <gtest/gtest.h>

#include <expected>
#include <optional>

#include "platform/image.h"
#include "platform/windows/icon_pixels.h"
#include "support/case_name.h"

#include <windows.h>

namespace vintrela {
namespace {

// what names the case in test output; asked is the size passed in; side is the width and height
// expected back.
struct SizeCase {
    const char* what;
    int asked;
    std::uint32_t side;
};

class ProgramIconSizes : public ::testing::TestWithParam<SizeCase> {};

TEST_P(ProgramIconSizes, ComesAtTheAskedSizeWithClearCornersAndAnOpaqueMiddle) {
    const SizeCase& c = GetParam();
    // Asked 0 falls back to 32, as the last case expects.
    const auto icon = platform::load_program_icon({}, c.asked);
    ASSERT_TRUE(icon) << icon.error();
    ASSERT_EQ(icon->width, c.side);
    ASSERT_EQ(icon->height, c.side);
    // Four bytes per pixel: 32 x 32 gives 4096 bytes.
    ASSERT_EQ(icon->rgba.size(), std::size_t{c.side} * c.side * 4);
    // Index 3 is the alpha of the top-left pixel.
    EXPECT_EQ(icon->rgba[3], 0) << "the rounded corner is transparent";
    // For side 40 this is (20 * 40 + 20) * 4 = 3280, the first byte of the pixel at row 20, column
    // 20.
    const std::size_t middle = (std::size_t{c.side} / 2 * c.side + c.side / 2) * 4;
    EXPECT_EQ(icon->rgba[middle + 3], 0xff);
}

INSTANTIATE_TEST_SUITE_P(Group, ProgramIconSizes,
                         ::testing::Values(SizeCase{"one of its own 32", 32, 32},
                                           SizeCase{"one of its own 48", 48, 48},
                                           SizeCase{"scaled to 40", 40, 40},
                                           SizeCase{"no size counts as 32", 0, 32}),
                         test::NameByWhat{});

// An icon made in memory from a 2 x 2 colour bitmap (BGRA rows from the top) and its mask
// (rows of 16 bits, from the top; a set bit is transparent). No colour bitmap: monochrome.
HICON make_icon(const std::vector<std::uint8_t>* bgra, std::vector<std::uint8_t> mask_rows) {
    ICONINFO info{};
    info.fIcon = TRUE;
    // For a monochrome icon the mask is twice as tall: the top 2 rows are the AND mask and the
    // bottom 2 the XOR image. Monochrome rows are padded to 16 bits, so each row takes two bytes.
    HBITMAP colour = bgra ? CreateBitmap(2, 2, 1, 32, bgra->data()) : nullptr;
    HBITMAP mask = CreateBitmap(2, bgra ? 2 : 4, 1, 1, mask_rows.data());
    info.hbmColor = colour;
    info.hbmMask = mask;
    HICON icon = CreateIconIndirect(&info);
    // CreateIconIndirect copies the bitmaps, so both can be deleted at once.
    if (colour) DeleteObject(colour);
    DeleteObject(mask);
    return icon;
}

using Bytes = std::vector<std::uint8_t>;

struct PixelCase {
    const char* what;
    std::optional<Bytes> bgra;  // none: a monochrome icon
    Bytes mask_rows;
    // The expected RGBA bytes, or the exact refusal text.
    std::expected<Bytes, std::string> rgba;
};

class IconPixelsTable : public ::testing::TestWithParam<PixelCase> {};

TEST_P(IconPixelsTable, GivesRgbaRowsFromTheTopOrSaysWhyNot) {
    const PixelCase& c = GetParam();
    HICON icon = make_icon(c.bgra ? &*c.bgra : nullptr, c.mask_rows);
    ASSERT_TRUE(icon);
    const auto pixels = platform::icon_pixels(icon);
    // Destroyed before the assertions, so a failing case does not leak the icon.
    DestroyIcon(icon);
    ASSERT_EQ(pixels.has_value(), c.rgba.has_value()) << (pixels ? "" : pixels.error());
    if (!pixels) {
        EXPECT_EQ(pixels.error(), c.rgba.error());
        return;
    }
    EXPECT_EQ(pixels->width, 2u);
    EXPECT_EQ(pixels->height, 2u);
    EXPECT_EQ(pixels->rgba, *c.rgba);
}

// Row 0: the second pixel masked; row 1: the first (a set bit is transparent).
const Bytes kMaskRows = {0x40, 0, 0x80, 0};

// The first case has alpha 0 everywhere, so the mask decides: pixels 2 and 3 become transparent
// and the others opaque (0xff). In both colour cases B,G,R = 01,02,03 turns into R,G,B = 03,02,01.
// The second case keeps each alpha as given, including 0x00, and ignores the mask.
INSTANTIATE_TEST_SUITE_P(
    Icons, IconPixelsTable,
    ::testing::Values(PixelCase{"without alpha the mask gives the opacity",
                                Bytes{0x01, 0x02, 0x03, 0, 0x11, 0x12, 0x13, 0, 0x21, 0x22, 0x23, 0,
                                      0x31, 0x32, 0x33, 0},
                                kMaskRows,
                                Bytes{0x03, 0x02, 0x01, 0xff, 0x13, 0x12, 0x11, 0x00, 0x23, 0x22,
                                      0x21, 0x00, 0x33, 0x32, 0x31, 0xff}},
                      PixelCase{"with any alpha the alpha stays and the mask is not read",
                                Bytes{0x01, 0x02, 0x03, 0xff, 0x11, 0x12, 0x13, 0x80, 0x21, 0x22,
                                      0x23, 0x00, 0x31, 0x32, 0x33, 0x40},
                                kMaskRows,
                                Bytes{0x03, 0x02, 0x01, 0xff, 0x13, 0x12, 0x11, 0x80, 0x23, 0x22,
                                      0x21, 0x00, 0x33, 0x32, 0x31, 0x40}},
                      PixelCase{"a monochrome icon is refused",
                                std::nullopt,
                                {0x40, 0, 0x80, 0, 0x00, 0, 0xc0, 0},
                                std::unexpected(std::string("the icon is monochrome"))}),
    test::NameByWhat{});

TEST(WinImage, StandardIconSizeIsTheSystems) {
    // SM_CXICON is the system's standard icon width.
    EXPECT_EQ(platform::standard_icon_size(), GetSystemMetrics(SM_CXICON));
    EXPECT_GT(platform::standard_icon_size(), 0);
}

}  // namespace
}  // namespace vintrela
