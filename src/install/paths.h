#pragma once
// Where the product lives on the machine, and its shortcuts.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/error.h"

namespace vintrela {

// ProgramW6432, else ProgramFiles, else the fixed fallback.
std::filesystem::path program_files_dir();

// ProgramData (or its fallback) joined with "Microsoft\Windows\Start Menu\Programs\Vintrela".
std::filesystem::path start_menu_dir();

// PUBLIC (or its fallback) joined with "Desktop" and "Vintrela.lnk".
std::filesystem::path public_desktop_shortcut();

// True when public_desktop_shortcut names an existing file (links followed).
bool desktop_shortcut_exists();

// The folder as the system reads the path given before anything touches the disk: a relative or
// empty one joined to the working folder, then "." and ".." resolved by the text alone (a ".."
// takes away the name before it, whatever the disk holds there). Error: the working folder
// cannot be read.
std::expected<std::filesystem::path, platform::IoError> full_folder(
    const std::filesystem::path& given);

// The chosen folder when its last plain component is "Vintrela" (A-Z folded), else the chosen
// folder joined with "Vintrela".
std::filesystem::path normalize_install_dir(const std::filesystem::path& chosen);

// Writes the shell link `shortcut` to `target`, with `working_folder`, the target's icon 0 and
// the description "Vintrela". Error: "Не удалось создать ярлык {}: {}".
std::optional<std::string> create_shortcut(const std::filesystem::path& shortcut,
                                           const std::filesystem::path& target,
                                           const std::filesystem::path& working_folder);

}  // namespace vintrela
