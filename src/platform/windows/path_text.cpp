#include "platform/path_text.h"

#include <algorithm>

#include "platform/windows/wide.h"

namespace vintrela::platform {

// Windows paths are UTF-16 that may hold lone surrogates; those show as U+FFFD. A path built
// from parts joined with "/" (an archive's names, a folder typed so) shows the system's own
// separator: both separate the same parts, and no Windows name holds a "/".
std::string display_path(const std::filesystem::path& p) {
    std::wstring text = p.native();
    std::replace(text.begin(), text.end(), L'/', L'\\');
    return win::narrow(text);
}

std::string path_to_utf8(const std::filesystem::path& p) {
    return win::narrow(p.native());
}

std::filesystem::path path_from_utf8(std::string_view text) {
    return std::filesystem::path(win::widen(text));
}

std::wstring native_from_utf8(std::string_view text) {
    return win::widen(text);
}

}  // namespace vintrela::platform
