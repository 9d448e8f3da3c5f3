#pragma once
// The delayed self-cleanup: what the program cannot remove while it runs goes after it ends.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/cleanup.h"

namespace vintrela {

// How the folder that the uninstall hand-off makes for the temporary copy begins its name; the
// copy's own file name begins the same way.
inline constexpr std::string_view HANDOFF_FOLDER_PREFIX = "Vintrela-uninstall-";

// The removals, in their order: the data folder with everything in it, the uninstaller of
// `folder` and `folder` itself when it is empty, the program file `self`, and the hand-off
// folder that holds `self` when it is empty then. The command for cmd.exe pauses for about two
// seconds, then makes them; it names every path through a variable of cmd.exe's environment
// ("%VINTRELA_CLEANUP_1%" ... between double quotes), which cmd.exe expands once and reads as
// plain text there, so that "%", "^", "&", "!", "(" and blanks stay part of the name. A path
// that would end the quoted text (a double quote or a control character, which no Windows name
// holds) is left out of the command; the host's cleanup, which takes paths as arguments, still
// gets it.
platform::CleanupPlan cleanup_plan(const std::filesystem::path& data_folder,
                                   const std::optional<std::filesystem::path>& folder,
                                   const std::optional<std::filesystem::path>& self);

// What `schedule_cleanup` starts: the running executable is removed only by the temporary copy
// (uninstall and child), when its path is known.
platform::CleanupPlan cleanup_plan(const std::filesystem::path& data_folder, bool uninstall,
                                   bool child, const std::optional<std::filesystem::path>& folder);

// Starts the hidden cleanup and returns at once; never fails.
void schedule_cleanup(const std::filesystem::path& data_folder, bool uninstall, bool child,
                      const std::optional<std::filesystem::path>& folder);

}  // namespace vintrela
