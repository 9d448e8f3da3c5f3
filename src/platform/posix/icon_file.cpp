/*
 * Turns the bytes of an .ico file into RGBA pixels for one wanted size. read_icon_directory lists
 * the entries, each with its image bytes as a view into the caller's buffer. choose_icon_entry
 * ranks the entries against the size, and decode_icon_image sends the chosen bytes to the PNG or
 * the bitmap decoder by how they begin. read_icon chains the three steps and names the one that
 * failed, and load_program_icon puts 32 in place of a size below 1. The entries borrow the file's
 * bytes, so that buffer must outlive them.
 */
#include "platform/posix/icon_file.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cstring>

namespace vintrela::platform {

namespace {

// Little-endian reads, as the icon directory and the bitmap header store their fields; each caller
// first checks that the bytes read lie inside `b`.
std::uint16_t u16(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

std::uint32_t u32(std::span<const std::uint8_t> b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
           static_cast<std::uint32_t>(b[at + 2]) << 16 |
           static_cast<std::uint32_t>(b[at + 3]) << 24;
}

constexpr std::uint8_t PNG_SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
constexpr std::size_t BITMAP_HEADER = 40;  // BITMAPINFOHEADER
// A bitmap wider or taller than this is refused before any offset is computed from its sides.
constexpr std::uint32_t LARGEST_SIDE = 1024;

// A PNG file held in memory; nothing when gdk-pixbuf cannot read it as one.
std::optional<RgbaImage> decode_png(std::span<const std::uint8_t> bytes) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    if (!loader) return std::nullopt;
    const bool written = gdk_pixbuf_loader_write(loader, bytes.data(), bytes.size(), nullptr);
    // Closing is needed even after a failed write; it reports a truncated image too.
    const bool closed = gdk_pixbuf_loader_close(loader, nullptr);
    // The pixbuf is looked at only when both the write and the close succeeded; otherwise the
    // result is nothing.
    GdkPixbuf* pixbuf = written && closed ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    std::optional<RgbaImage> image;
    // Only 8-bit RGB pixbufs are copied; any other layout gives nothing.
    if (pixbuf && gdk_pixbuf_get_colorspace(pixbuf) == GDK_COLORSPACE_RGB &&
        gdk_pixbuf_get_bits_per_sample(pixbuf) == 8) {
        const int w = gdk_pixbuf_get_width(pixbuf), h = gdk_pixbuf_get_height(pixbuf);
        const int channels = gdk_pixbuf_get_n_channels(pixbuf);
        const int stride = gdk_pixbuf_get_rowstride(pixbuf);
        const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
        const guchar* px = gdk_pixbuf_read_pixels(pixbuf);
        if (w > 0 && h > 0 && (channels == 4 || channels == 3)) {
            image.emplace();
            image->width = static_cast<std::uint32_t>(w);
            image->height = static_cast<std::uint32_t>(h);
            image->rgba.reserve(static_cast<std::size_t>(w) * h * 4);
            for (int y = 0; y < h; ++y) {
                // Rows are stepped by the rowstride, which can exceed width times channels when
                // rows are padded.
                const guchar* row = px + static_cast<std::ptrdiff_t>(y) * stride;
                for (int x = 0; x < w; ++x) {
                    const guchar* p = row + x * channels;
                    image->rgba.insert(image->rgba.end(),
                                       {p[0], p[1], p[2], alpha ? p[3] : guchar{0xff}});
                }
            }
        }
    }
    g_object_unref(loader);  // owns the pixbuf
    return image;
}

// An uncompressed 32-bit bitmap as an icon stores it: a header of at least 40 bytes, the colour
// rows, then a one-bit mask.
std::optional<RgbaImage> decode_bitmap(std::span<const std::uint8_t> b) {
    if (b.size() < BITMAP_HEADER) return std::nullopt;
    const std::uint32_t header = u32(b, 0);
    const auto width = static_cast<std::int32_t>(u32(b, 4));
    const auto height2 = static_cast<std::int32_t>(u32(b, 8));  // the colour rows and the mask
    const std::uint16_t bits = u16(b, 14);
    const std::uint32_t compression = u32(b, 16);
    // The colour rows start right after the header, so the header's stated size must fit in the
    // data.
    if (header < BITMAP_HEADER || header > b.size() || bits != 32 || compression != 0)
        return std::nullopt;
    // The height counts colour and mask rows together, so it must be even: a header of 32 by 64
    // gives a 32 by 32 icon.
    if (width <= 0 || height2 <= 0 || height2 % 2 != 0) return std::nullopt;
    const auto w = static_cast<std::uint32_t>(width);
    const auto h = static_cast<std::uint32_t>(height2 / 2);
    if (w > LARGEST_SIDE || h > LARGEST_SIDE) return std::nullopt;

    const std::size_t colour_stride = std::size_t{w} * 4;
    // Mask rows are padded to whole 32-bit words: a width of 48 gives (48 + 31) / 32 * 4 = 8 bytes
    // a row.
    const std::size_t mask_stride = (std::size_t{w} + 31) / 32 * 4;
    const std::size_t colour_at = header;
    const std::size_t mask_at = colour_at + colour_stride * h;
    // Both the colour block and the mask block must end inside the data.
    if (mask_at + mask_stride * h > b.size()) return std::nullopt;

    RgbaImage icon{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4)};
    bool any_alpha = false;
    for (std::uint32_t y = 0; y < h; ++y) {
        // Bitmap rows run from the bottom up.
        const std::uint8_t* src = b.data() + colour_at + colour_stride * (h - 1 - y);
        std::uint8_t* dst = icon.rgba.data() + colour_stride * y;
        for (std::uint32_t x = 0; x < w; ++x) {
            // Pixels are stored as blue, green, red, alpha and are swapped into red, green, blue,
            // alpha.
            dst[4 * x + 0] = src[4 * x + 2];
            dst[4 * x + 1] = src[4 * x + 1];
            dst[4 * x + 2] = src[4 * x + 0];
            dst[4 * x + 3] = src[4 * x + 3];
            // When every alpha byte is zero, the alpha bytes are ignored and the mask decides
            // opacity instead.
            any_alpha = any_alpha || src[4 * x + 3] != 0;
        }
    }
    if (!any_alpha) {
        // A set mask bit is a transparent pixel.
        for (std::uint32_t y = 0; y < h; ++y) {
            const std::uint8_t* mask = b.data() + mask_at + mask_stride * (h - 1 - y);
            for (std::uint32_t x = 0; x < w; ++x) {
                // Mask bits run from the high bit down: x = 10 reads byte 1 with bit 0x80 >> 2 =
                // 0x20.
                const bool transparent = mask[x / 8] & (0x80 >> (x % 8));
                icon.rgba[colour_stride * y + 4 * x + 3] = transparent ? 0x00 : 0xff;
            }
        }
    }
    return icon;
}

}  // namespace

std::optional<std::vector<IconEntry>> read_icon_directory(std::span<const std::uint8_t> ico) {
    // The 6-byte header holds a reserved 0, the type 1 of an icon, and the entry count.
    if (ico.size() < 6 || u16(ico, 0) != 0 || u16(ico, 2) != 1) return std::nullopt;
    const std::size_t count = u16(ico, 4);
    // Each entry takes 16 bytes after the header, so the whole table must be present before any
    // entry is read.
    if (ico.size() < 6 + 16 * count) return std::nullopt;
    std::vector<IconEntry> entries;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = 6 + 16 * i;
        const std::uint32_t bytes = u32(ico, at + 8);
        const std::uint32_t offset = u32(ico, at + 12);
        // Each side is compared with what remains of the file, so offset plus bytes is never
        // summed and cannot overflow.
        if (offset > ico.size() || bytes > ico.size() - offset) return std::nullopt;
        IconEntry e;
        e.size = ico[at] ? ico[at] : 256;
        // As with the width, a height byte of 0 stands for 256.
        e.height = ico[at + 1] ? ico[at + 1] : 256;
        e.bit_count = u16(ico, at + 6);
        e.data = ico.subspan(offset, bytes);
        entries.push_back(e);
    }
    return entries;
}

std::optional<std::size_t> choose_icon_entry(const std::vector<IconEntry>& entries,
                                             std::uint32_t size) {
    std::optional<std::size_t> best;
    // Smaller rank is better: exact, then larger (the nearer the better), then smaller.
    auto rank = [size](const IconEntry& e) {
        // For size 32 and entries of 16, 48 and 64 the ranks are {2,16}, {1,16} and {1,32}, so 48
        // wins.
        if (e.size == size) return std::pair<int, std::uint32_t>{0, 0};
        if (e.size > size) return std::pair<int, std::uint32_t>{1, e.size - size};
        return std::pair<int, std::uint32_t>{2, size - e.size};
    };
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (!best) {
            best = i;
            continue;
        }
        // Pairs compare by kind first, then by distance; only the width is ranked, never the
        // height.
        const auto a = rank(entries[i]), b = rank(entries[*best]);
        // A tie goes to more bits a pixel; with equal bits the earlier entry stays.
        if (a < b || (a == b && entries[i].bit_count > entries[*best].bit_count)) best = i;
    }
    return best;
}

std::optional<RgbaImage> decode_icon_image(std::span<const std::uint8_t> image) {
    // Bytes that begin with the PNG signature go to the PNG decoder; everything else is tried as a
    // bitmap.
    if (image.size() >= sizeof PNG_SIGNATURE &&
        std::memcmp(image.data(), PNG_SIGNATURE, sizeof PNG_SIGNATURE) == 0) {
        return decode_png(image);
    }
    return decode_bitmap(image);
}

std::expected<RgbaImage, std::string> read_icon(std::span<const std::uint8_t> ico,
                                                std::uint32_t size) {
    const auto entries = read_icon_directory(ico);
    if (!entries) return std::unexpected(std::string("the icon file's directory is damaged"));
    const auto chosen = choose_icon_entry(*entries, size);
    if (!chosen) return std::unexpected(std::string("the icon file holds no image"));
    // The chosen entry still points into `ico`, while the decoded image holds its own pixel
    // vector.
    auto image = decode_icon_image((*entries)[*chosen].data);
    if (!image) return std::unexpected(std::string("the icon's image cannot be decoded"));
    return std::move(*image);
}

std::expected<RgbaImage, std::string> load_program_icon(std::span<const std::uint8_t> icon_file,
                                                        int size) {
    return read_icon(icon_file, static_cast<std::uint32_t>(size < 1 ? 32 : size));
}

int standard_icon_size() {
    return 32;
}

}  // namespace vintrela::platform
