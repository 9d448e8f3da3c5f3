#include "platform/path_text.h"

#include "base/text.h"

namespace vintrela::platform {

// Host paths are bytes; what is not UTF-8 shows as U+FFFD.
std::string display_path(const std::filesystem::path& p) {
    return sanitize_utf8(p.native());
}

std::string path_to_utf8(const std::filesystem::path& p) {
    return p.native();
}

std::filesystem::path path_from_utf8(std::string_view text) {
    return std::filesystem::path(std::string(text));
}

std::string native_from_utf8(std::string_view text) {
    return std::string(text);
}

}  // namespace vintrela::platform
