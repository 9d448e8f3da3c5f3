#pragma once
// What the build embeds for the window: the page and the program's icon.
#include <optional>

#include "shell/shell.h"

namespace vintrela {

// The six page files, brotli-compressed at build time, with the two script hashes (app.js,
// i18n.js) computed at build time.
shell::AssetStore embedded_page_assets();

// The program's icon at the system's standard icon size (32 on the host) as RGBA pixels;
// nothing when it cannot be read.
std::optional<shell::Icon> load_default_icon();

}  // namespace vintrela
