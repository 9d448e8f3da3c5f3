// The program's icon from its own resources: the system picks and scales the image of the icon
// group, and its pixels are read back through GDI.
#include "platform/image.h"

#include <windows.h>

#include "base/text.h"
#include "platform/error.h"
#include "platform/windows/icon_pixels.h"

namespace vintrela::platform {

namespace {

constexpr WORD PROGRAM_ICON = 32512;

// Owns the bitmaps that GetIconInfo hands out and a memory device context to read them with.
struct IconParts {
    ICONINFO info{};
    HDC dc = CreateCompatibleDC(nullptr);
    IconParts() = default;
    IconParts(const IconParts&) = delete;
    IconParts& operator=(const IconParts&) = delete;
    ~IconParts() {
        if (info.hbmColor) DeleteObject(info.hbmColor);
        if (info.hbmMask) DeleteObject(info.hbmMask);
        if (dc) DeleteDC(dc);
    }
};

// The bitmap's rows as 32-bit BGRA, from the top; nothing when GDI cannot give them.
bool read_rows(HDC dc, HBITMAP bitmap, int width, int height, std::vector<std::uint8_t>& out) {
    BITMAPINFO format{};
    format.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    format.bmiHeader.biWidth = width;
    format.bmiHeader.biHeight = -height;  // top-down
    format.bmiHeader.biPlanes = 1;
    format.bmiHeader.biBitCount = 32;
    format.bmiHeader.biCompression = BI_RGB;
    out.assign(std::size_t(width) * height * 4, 0);
    return GetDIBits(dc, bitmap, 0, static_cast<UINT>(height), out.data(), &format,
                     DIB_RGB_COLORS) == height;
}

}  // namespace

std::expected<RgbaImage, std::string> icon_pixels(HICON icon) {
    IconParts parts;
    if (!parts.dc) return std::unexpected(os_error_text(static_cast<int>(GetLastError())));
    if (!GetIconInfo(icon, &parts.info))
        return std::unexpected(os_error_text(static_cast<int>(GetLastError())));
    if (!parts.info.hbmColor) return std::unexpected(std::string("the icon is monochrome"));
    BITMAP colour{};
    if (!GetObjectW(parts.info.hbmColor, sizeof colour, &colour) || colour.bmWidth <= 0 ||
        colour.bmHeight <= 0 || colour.bmWidth > 1024 || colour.bmHeight > 1024)
        return std::unexpected(std::string("the icon has no usable size"));
    const int w = colour.bmWidth, h = colour.bmHeight;
    std::vector<std::uint8_t> bgra;
    if (!read_rows(parts.dc, parts.info.hbmColor, w, h, bgra))
        return std::unexpected(std::string("the icon's pixels cannot be read"));

    RgbaImage image{static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h),
                    std::vector<std::uint8_t>(bgra.size())};
    bool any_alpha = false;
    for (std::size_t i = 0; i < bgra.size(); i += 4) {
        image.rgba[i + 0] = bgra[i + 2];
        image.rgba[i + 1] = bgra[i + 1];
        image.rgba[i + 2] = bgra[i + 0];
        image.rgba[i + 3] = bgra[i + 3];
        any_alpha = any_alpha || bgra[i + 3] != 0;
    }
    if (!any_alpha) {
        // An icon made before alpha existed: a set mask bit (white) is a transparent pixel.
        std::vector<std::uint8_t> mask;
        if (!parts.info.hbmMask || !read_rows(parts.dc, parts.info.hbmMask, w, h, mask))
            return std::unexpected(std::string("the icon's mask cannot be read"));
        for (std::size_t i = 0; i < mask.size(); i += 4)
            image.rgba[i + 3] = mask[i] || mask[i + 1] || mask[i + 2] ? 0x00 : 0xff;
    }
    return image;
}

std::expected<RgbaImage, std::string> load_program_icon(std::span<const std::uint8_t>, int size) {
    if (size < 1) size = 32;
    // With a size given, the system takes the group's best image for it and scales it to fit.
    auto* icon =
        static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(PROGRAM_ICON),
                                      IMAGE_ICON, size, size, LR_DEFAULTCOLOR));
    if (!icon)
        return std::unexpected(fill("the program's icon cannot be loaded: {}",
                                    {os_error_text(static_cast<int>(GetLastError()))}));
    auto pixels = icon_pixels(icon);
    DestroyIcon(icon);
    return pixels;
}

int standard_icon_size() {
    return GetSystemMetrics(SM_CXICON);
}

}  // namespace vintrela::platform
