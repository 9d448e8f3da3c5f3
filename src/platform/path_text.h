#pragma once
// Paths as text.
#include <filesystem>
#include <string>

namespace vintrela::platform {

// The display text of a path: UTF-8, every part that is not valid Unicode replaced by U+FFFD.
std::string display_path(const std::filesystem::path& p);

// A path from UTF-8 text (the exact text on the host; converted to UTF-16 on Windows).
std::filesystem::path path_from_utf8(std::string_view text);

}  // namespace vintrela::platform
