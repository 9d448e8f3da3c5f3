#pragma once
// The system's folder chooser.
//
// On Windows the common file-open dialog in folder mode; on the host a GTK file chooser in
// folder mode. Host only: VINTRELA_PICKER_ANSWER scripts the answer for tests (a folder, or
// "cancel"); no dialog is shown then and the start folder asked for goes to standard error as
// one line, "Vintrela: folder picker at FOLDER" (or "... at nothing").
#include <filesystem>
#include <optional>
#include <string_view>

namespace vintrela::platform {

// Shows the chooser, modal and transient for `owner` (the system's window) when given, opened
// at `start` when given, and returns the chosen folder's path. A cancel and every failure give
// nothing.
std::optional<std::filesystem::path> choose_folder(
    void* owner, const std::optional<std::filesystem::path>& start);

// Whether the path whose native text is `text` names an existing folder (links followed). A
// text longer than the system takes, or holding a NUL, names none and is answered without
// asking the system, so that asking about ancestors of a very long text stays cheap.
bool names_existing_folder(std::basic_string_view<std::filesystem::path::value_type> text);

}  // namespace vintrela::platform
