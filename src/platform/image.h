#pragma once
// The program's own icon, as the pixels of a window's default icon, and the size at which the
// system shows a window's icon.
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace vintrela::platform {

// Pixels as RGBA, 4 bytes a pixel, row by row from the top, not premultiplied.
struct RgbaImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
};

// The program's icon at `size` pixels square (below 1 counts as 32). On Windows it is the exe's
// icon group 32512, which the system loads at that size (LoadImageW); a colour icon whose pixels
// carry no alpha takes its opacity from its mask. The host has no resources: it reads
// `icon_file`, the icon file that the resource is made from, and takes the image for that size
// (the size itself, else the nearest larger, else the largest). Error: why there is no icon.
std::expected<RgbaImage, std::string> load_program_icon(std::span<const std::uint8_t> icon_file,
                                                        int size);

// The system's standard icon size in pixels (SM_CXICON on Windows; 32 on the host).
int standard_icon_size();

}  // namespace vintrela::platform
