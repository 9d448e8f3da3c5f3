#pragma once
// Reading an icon file (.ico) on the host, which has no resources to load an icon from: its
// directory, the choice of one image for a wanted size, and that image as RGBA pixels. An image
// is a PNG file (decoded by gdk-pixbuf) or a 32-bit bitmap with its AND mask; a bitmap whose
// alpha bytes are all zero takes its opacity from the mask, as the system does with icons made
// before alpha existed. gdk-pixbuf's own ICO loader refuses PNG images, which are all that the
// product's icon holds, so the directory is read here.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/image.h"

namespace vintrela::platform {

struct IconEntry {
    std::uint32_t size = 0;  // the directory's width (0 there stands for 256)
    std::uint32_t height = 0;
    std::uint16_t bit_count = 0;
    std::span<const std::uint8_t> data;  // the image's bytes inside the file
};

// The directory of an icon file; nothing when the bytes are not one or an entry lies outside.
std::optional<std::vector<IconEntry>> read_icon_directory(std::span<const std::uint8_t> ico);

// The entry for `size`: that size exactly, else the smallest larger one, else the largest;
// among equal sizes the one with more bits a pixel, then the first. Nothing for no entries.
std::optional<std::size_t> choose_icon_entry(const std::vector<IconEntry>& entries,
                                             std::uint32_t size);

// The pixels of one image: PNG, or a 32-bit uncompressed bitmap followed by its AND mask.
// Nothing for any other form or damaged data.
std::optional<RgbaImage> decode_icon_image(std::span<const std::uint8_t> image);

// The image chosen for `size`, decoded. Error: which step failed.
std::expected<RgbaImage, std::string> read_icon(std::span<const std::uint8_t> ico,
                                                std::uint32_t size);

}  // namespace vintrela::platform
