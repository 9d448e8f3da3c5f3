#pragma once
// The names of archive entries, read by Windows rules in every build: the safe relative path
// that an entry may be written to, and the name shown for it.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vintrela {

// The safe relative path of an archive entry name, or nothing when the name is unsafe: it holds
// a NUL, a ".." climbs above the archive's root, a "/" sits inside a component of a \\?\ name,
// it names no file at all, or its first component would read as a drive. A leading drive,
// share or device prefix and root are dropped.
std::optional<std::filesystem::path> safe_relative_path(std::string_view name);

// The shown name of a safe relative path: its display text with "\" between components, as
// tweaks\i18n\pt.json.
std::string shown_name(const std::filesystem::path& rel);

}  // namespace vintrela
