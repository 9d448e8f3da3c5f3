#pragma once
// The delayed self-cleanup: what the program cannot remove while it runs goes after it ends.
#include <filesystem>
#include <optional>
#include <string>

#include "platform/cleanup.h"

namespace vintrela {

// The cmd.exe command text for the removals, in their order: a pause of about two seconds,
// then the data folder, then the folder's uninstaller and the folder itself when it is empty,
// then `self`. Every path stands between double quotes in its display form. A path that
// cmd.exe could read as something else (a double quote, a control character such as a line
// break, a "%" that it could expand, or a part that is not valid Unicode and so would name
// another file) is never spliced in: its removal is left out of the text. An empty data folder
// stands for none.
std::string cleanup_command(const std::filesystem::path& data_folder,
                            const std::optional<std::filesystem::path>& folder,
                            const std::optional<std::filesystem::path>& self);

// What `schedule_cleanup` starts: the command and the same removals as paths. The running
// executable is removed only by the temporary copy (uninstall and child), when its path is known.
platform::CleanupPlan cleanup_plan(const std::filesystem::path& data_folder, bool uninstall,
                                   bool child, const std::optional<std::filesystem::path>& folder);

// Starts the hidden cleanup and returns at once; never fails.
void schedule_cleanup(const std::filesystem::path& data_folder, bool uninstall, bool child,
                      const std::optional<std::filesystem::path>& folder);

}  // namespace vintrela
