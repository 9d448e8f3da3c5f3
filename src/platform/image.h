#pragma once
// Images the program takes from its own resources: decoding a PNG image and the size at which
// the system shows a window's icon.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace vintrela::platform {

// Pixels as RGBA, 4 bytes a pixel, row by row from the top, not premultiplied.
struct RgbaImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
};

// Decodes a PNG file held in memory; nothing when it is not a PNG image the system can read.
std::optional<RgbaImage> decode_png(std::span<const std::uint8_t> bytes);

// The system's standard icon size in pixels (SM_CXICON on Windows; 32 on the host).
int standard_icon_size();

}  // namespace vintrela::platform
