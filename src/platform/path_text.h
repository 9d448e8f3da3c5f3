#pragma once
// Paths as text.
#include <filesystem>
#include <string>

namespace vintrela::platform {

// The display text of a path: UTF-8, every part that is not valid Unicode replaced by U+FFFD; on
// Windows with "\" between its parts, however it was built.
std::string display_path(const std::filesystem::path& p);

// A path as UTF-8 text for another program's command line: the exact bytes on the host; on
// Windows the UTF-8 of its UTF-16 text (a lone surrogate becomes U+FFFD).
std::string path_to_utf8(const std::filesystem::path& p);

// A path from UTF-8 text (the exact text on the host; converted to UTF-16 on Windows).
std::filesystem::path path_from_utf8(std::string_view text);

// The same path's native text, without parsing it into components (which costs much more than
// the text's length for a long path).
std::filesystem::path::string_type native_from_utf8(std::string_view text);

}  // namespace vintrela::platform
