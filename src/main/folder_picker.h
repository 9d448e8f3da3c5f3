#pragma once
// The folder chooser behind the page's "pick_dir".
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vintrela {

// The first of `current` and its ancestors (each the parent_path of the one before) that is an
// existing folder (links followed); none for an empty text or when nothing of it exists. Its
// cost grows with the text's length, not with its square.
std::optional<std::filesystem::path> nearest_existing_folder(std::string_view current);

// A chosen folder as the page shows it: normalised to end in "Vintrela", as display text; none
// when the path has no exact text (a part that is not valid Unicode).
std::optional<std::string> picked_folder_text(const std::filesystem::path& chosen);

// Opens the chooser owned by `owner` (the system's window, or null) at the nearest existing
// folder of `current` and returns the chosen folder's text; none on cancel or any failure.
std::optional<std::string> pick_folder(void* owner, std::string_view current);

}  // namespace vintrela
