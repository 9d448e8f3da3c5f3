#pragma once
// Reading an icon file (.ico): its directory, the choice of one image for a wanted size, and
// that image as RGBA pixels. An image is a PNG file (decoded by the platform) or a 32-bit
// bitmap with its AND mask; a bitmap whose alpha bytes are all zero takes its opacity from the
// mask, as the system does with icons made before alpha existed.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "shell/shell.h"

namespace vintrela {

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
std::optional<shell::Icon> decode_icon_image(std::span<const std::uint8_t> image);

// The image chosen for `size`, decoded; nothing on any failure on the way.
std::optional<shell::Icon> read_icon(std::span<const std::uint8_t> ico, std::uint32_t size);

}  // namespace vintrela
