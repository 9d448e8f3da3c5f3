#include "main/folder_picker.h"

#include <system_error>

#include "install/paths.h"
#include "platform/folder_picker.h"
#include "platform/path_text.h"

namespace vintrela {
namespace fs = std::filesystem;

std::optional<fs::path> nearest_existing_folder(std::string_view current) {
    fs::path p = platform::path_from_utf8(current);
    while (!p.empty()) {
        std::error_code ec;
        if (fs::is_directory(p, ec)) return p;
        fs::path parent = p.parent_path();
        if (parent == p) break;  // a root that is not there
        p = std::move(parent);
    }
    return std::nullopt;
}

std::optional<std::string> picked_folder_text(const fs::path& chosen) {
    // Strict: a path whose display text would name another folder is no answer.
    const std::string text = platform::display_path(chosen);
    if (platform::path_from_utf8(text) != chosen) return std::nullopt;
    return platform::display_path(normalize_install_dir(chosen));
}

std::optional<std::string> pick_folder(void* owner, std::string_view current) {
    const auto chosen = platform::choose_folder(owner, nearest_existing_folder(current));
    if (!chosen) return std::nullopt;
    return picked_folder_text(*chosen);
}

}  // namespace vintrela
