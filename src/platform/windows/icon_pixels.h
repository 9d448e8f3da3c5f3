#pragma once
// An icon's pixels as RGBA, the way the program takes its default window icon from a loaded
// icon. Windows build only.
#include <windows.h>

#include <expected>
#include <string>

#include "platform/image.h"

namespace vintrela::platform {

// The colour bitmap of `icon` as RGBA rows from the top; when no pixel carries alpha, the
// opacity comes from the mask (a set bit is transparent). Error: a monochrome icon, or a bitmap
// that GDI cannot read. The icon stays the caller's.
std::expected<RgbaImage, std::string> icon_pixels(HICON icon);

}  // namespace vintrela::platform
