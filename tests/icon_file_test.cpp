/*
 * Builds icon files and 32-bit bitmaps byte by byte in memory and checks how read_icon,
 * decode_icon_image, choose_icon_entry and read_icon_directory treat them. make_ico writes the
 * header, one sixteen-byte directory entry per image and then the image bytes in the same order,
 * so each offset it writes points at its own image. make_bitmap stores colour rows and mask rows
 * bottom up, and the decoder must give them back as top-down RGBA. The last two tests read the
 * committed product icon and the icon load_default_icon returns.
 */
#include "platform/posix/icon_file.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "main/page_assets.h"

namespace vintrela {
namespace {

using namespace platform;

using Bytes = std::vector<std::uint8_t>;

// Little-endian, low byte first, as the icon and bitmap formats store their numbers.
void put16(Bytes& b, std::uint16_t v) {
    b.push_back(v & 0xff);
    b.push_back(v >> 8);
}
void put32(Bytes& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back((v >> (8 * i)) & 0xff);
}

// An icon file with the given images, each directory entry saying `side` and `bits`.
struct Image {
    std::uint8_t side;
    std::uint16_t bits;
    Bytes data;
};
Bytes make_ico(const std::vector<Image>& images) {
    Bytes b;
    // Reserved word 0, then type 1 for an icon (the cursor case below sets 2), then the image
    // count.
    put16(b, 0);
    put16(b, 1);
    put16(b, static_cast<std::uint16_t>(images.size()));
    // The first image starts after the header and every entry: with one image, 6 + 16 = 22.
    std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(images.size());
    for (const auto& im : images) {
        b.push_back(im.side);
        b.push_back(im.side);
        b.push_back(0);
        b.push_back(0);
        put16(b, 1);
        put16(b, im.bits);
        put32(b, static_cast<std::uint32_t>(im.data.size()));
        // Each image's offset is the previous one plus its size, matching the order the data is
        // appended below.
        put32(b, offset);
        offset += static_cast<std::uint32_t>(im.data.size());
    }
    for (const auto& im : images) b.insert(b.end(), im.data.begin(), im.data.end());
    return b;
}

// A 32-bit bitmap of `w` × `h`: `bgra` row by row from the top (as a person reads it), and the
// AND mask's bits, also from the top; the file stores both bottom up.
Bytes make_bitmap(std::uint32_t w, std::uint32_t h, const Bytes& bgra_top_down,
                  const std::vector<std::vector<bool>>& mask_top_down, std::uint16_t bits = 32) {
    Bytes b;
    put32(b, 40);
    put32(b, w);
    // The height counts colour rows and mask rows together, hence twice h.
    put32(b, 2 * h);
    put16(b, 1);
    // The bit count lands at byte 14 of the bitmap, which the eight-bit case below overwrites.
    put16(b, bits);
    for (int i = 0; i < 6; ++i) put32(b, 0);  // BI_RGB, sizes, resolution, palette
    // y runs from h − 1 down to 0, so the bottom row is written first.
    for (std::uint32_t y = h; y-- > 0;)
        b.insert(b.end(), bgra_top_down.begin() + 4 * w * y,
                 bgra_top_down.begin() + 4 * w * (y + 1));
    // Mask rows are padded to whole 32-bit words: for w = 3 a row still takes 4 bytes.
    const std::size_t stride = (w + 31) / 32 * 4;
    for (std::uint32_t y = h; y-- > 0;) {
        Bytes row(stride, 0);
        // Pixels fill each byte from its most significant bit: x = 1 sets 0x40 in byte 0.
        for (std::uint32_t x = 0; x < w; ++x)
            if (mask_top_down[y][x]) row[x / 8] |= 0x80 >> (x % 8);
        b.insert(b.end(), row.begin(), row.end());
    }
    return b;
}

// Three by two pixels, each of its own colour.
const Bytes kColoursBgra = {
    0x01, 0x02, 0x03, 0, 0x11, 0x12, 0x13, 0, 0x21, 0x22, 0x23, 0,
    0x31, 0x32, 0x33, 0, 0x41, 0x42, 0x43, 0, 0x51, 0x52, 0x53, 0,
};
// With every stored alpha at 0, a set bit here means a transparent pixel.
const std::vector<std::vector<bool>> kMask = {{false, true, false}, {true, false, true}};

TEST(IconBitmap, WithoutAlphaTakesOpacityFromTheMaskAndRowsFromTheTop) {
    const Bytes ico = make_ico({{3, 32, make_bitmap(3, 2, kColoursBgra, kMask)}});
    const auto icon = read_icon(ico, 32);
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->width, 3u);
    EXPECT_EQ(icon->height, 2u);
    // Blue and red swap places in RGBA, rows come out top first, a clear mask bit gives alpha 0xff
    // and a set one 0x00.
    EXPECT_EQ(icon->rgba,
              (Bytes{
                  0x03, 0x02, 0x01, 0xff, 0x13, 0x12, 0x11, 0x00, 0x23, 0x22, 0x21, 0xff,
                  0x33, 0x32, 0x31, 0x00, 0x43, 0x42, 0x41, 0xff, 0x53, 0x52, 0x51, 0x00,
              }));
}

TEST(IconBitmap, WithAnyAlphaKeepsItAndIgnoresTheMask) {
    Bytes bgra = kColoursBgra;
    bgra[4 * 4 + 3] = 0x80;  // one pixel of the lower row half opaque; all others stay 0
    // Decodes bitmap bytes with no directory around them. Only pixel 4 keeps 0x80; pixels 0 and 2,
    // clear in the mask, still come out 0, because once any stored alpha is nonzero the mask is
    // not used.
    const auto icon = decode_icon_image(make_bitmap(3, 2, bgra, kMask));
    ASSERT_TRUE(icon);
    for (std::size_t i = 0; i < 6; ++i)
        EXPECT_EQ(icon->rgba[4 * i + 3], i == 4 ? 0x80 : 0x00) << "pixel " << i;
}

TEST(IconFile, ChoosesTheWantedSizeElseTheNearestLargerElseTheLargest) {
    struct Case {
        std::vector<std::pair<std::uint32_t, std::uint16_t>> entries;  // size, bits
        std::uint32_t wanted;
        std::size_t chosen;
    };
    // Exact 32 at index 2; without 32, 48 as the smallest larger beats 64 and 256; with nothing
    // reaching 32, 24 as the largest; at equal size most bits win; equal entries give the first; a
    // lone larger image is taken.
    const Case cases[] = {
        {{{16, 32}, {24, 32}, {32, 32}, {48, 32}, {64, 32}, {256, 32}}, 32, 2},
        {{{16, 32}, {48, 32}, {256, 32}, {64, 32}}, 32, 1},
        {{{16, 32}, {24, 32}}, 32, 1},
        {{{32, 8}, {32, 32}, {32, 4}}, 32, 1},
        {{{32, 32}, {32, 32}}, 32, 0},
        {{{256, 32}}, 32, 0},
    };
    for (const auto& c : cases) {
        std::vector<IconEntry> entries;
        for (auto [size, bits] : c.entries) entries.push_back({size, size, bits, {}});
        EXPECT_EQ(choose_icon_entry(entries, c.wanted), c.chosen) << "case chosen " << c.chosen;
    }
    EXPECT_FALSE(choose_icon_entry({}, 32));
}

TEST(IconFile, DamagedOrUnsupportedDataGivesNoIcon) {
    const Bytes good_bitmap = make_bitmap(3, 2, kColoursBgra, kMask);
    Bytes truncated_bitmap(good_bitmap.begin(), good_bitmap.end() - 1);
    Bytes eight_bit = good_bitmap;
    eight_bit[14] = 8;
    Bytes entry_outside = make_ico({{3, 32, good_bitmap}});
    // The offset field starts at byte 12 of the entry; 0xf0 makes it 240 while the whole file is
    // 94 bytes (22 of header and entry, 72 of bitmap).
    entry_outside[6 + 12] = 0xf0;  // the offset points past the end
    Bytes not_an_icon = make_ico({{3, 32, good_bitmap}});
    not_an_icon[2] = 2;  // a cursor file
    // The PNG signature followed by a chunk cut off inside its header.
    Bytes bad_png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H'};

    const std::vector<std::pair<const char*, Bytes>> cases = {
        {"empty", {}},
        {"directory only half there", Bytes{0, 0, 1, 0, 1, 0, 16, 16}},
        {"no images", make_ico({})},
        {"entry outside the file", entry_outside},
        {"cursor file", not_an_icon},
        {"truncated bitmap", make_ico({{3, 32, truncated_bitmap}})},
        {"8-bit bitmap", make_ico({{3, 8, eight_bit}})},
        {"broken png", make_ico({{32, 32, bad_png}})},
    };
    for (const auto& [name, ico] : cases) {
        const auto icon = read_icon(ico, 32);
        ASSERT_FALSE(icon) << name;
        EXPECT_FALSE(icon.error().empty()) << name;
    }
}

// The product's icon as committed: six PNG images of 32-bit RGBA in rising size.
TEST(ProductIcon, HoldsSixRgbaPngImagesFrom16To256) {
    std::ifstream in(std::filesystem::path(VINTRELA_SOURCE_DIR) / "icons" / "icon.ico",
                     std::ios::binary);
    const Bytes ico{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const auto entries = read_icon_directory(ico);
    ASSERT_TRUE(entries);
    const std::uint32_t sizes[] = {16, 24, 32, 48, 64, 256};
    ASSERT_EQ(entries->size(), 6u);
    for (std::size_t i = 0; i < 6; ++i) {
        const IconEntry& e = (*entries)[i];
        EXPECT_EQ(e.size, sizes[i]);
        EXPECT_EQ(e.height, sizes[i]);
        EXPECT_EQ(e.bit_count, 32);
        // Guards the reads of bytes 24 and 25 below.
        ASSERT_GT(e.data.size(), 26u);
        EXPECT_EQ(e.data[1], 'P');
        // After the 8-byte signature and the header chunk's length, type, width and height, byte
        // 24 is the bit depth and byte 25 the colour type.
        EXPECT_EQ(e.data[25], 6) << "PNG colour type RGBA";
        EXPECT_EQ(e.data[24], 8) << "8 bits a channel";
        const auto icon = decode_icon_image(e.data);
        ASSERT_TRUE(icon);
        EXPECT_EQ(icon->width, sizes[i]);
        EXPECT_EQ(icon->height, sizes[i]);
    }
}

TEST(ProductIcon, DefaultIconIs32PixelsWithClearCornersAndAnOpaqueMiddle) {
    const auto icon = load_default_icon();
    ASSERT_TRUE(icon);
    ASSERT_EQ(icon->width, 32u);
    ASSERT_EQ(icon->height, 32u);
    ASSERT_EQ(icon->rgba.size(), 32u * 32 * 4);
    // Byte 3 is the top-left pixel's alpha; the second index is the alpha of the pixel at row 16,
    // column 16.
    EXPECT_EQ(icon->rgba[3], 0) << "the rounded corner is transparent";
    EXPECT_EQ(icon->rgba[(16 * 32 + 16) * 4 + 3], 0xff);
}

}  // namespace
}  // namespace vintrela
