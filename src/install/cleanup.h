#pragma once
// The delayed self-cleanup: what the program cannot remove while it runs goes after it ends.
#include <filesystem>
#include <optional>
#include <string>

namespace vintrela {

// The cmd.exe command text for the removals, in their order.
std::string cleanup_command(const std::filesystem::path& data_folder,
                            const std::optional<std::filesystem::path>& folder,
                            const std::optional<std::filesystem::path>& self);

// Starts the hidden cleanup and returns at once; never fails.
void schedule_cleanup(const std::filesystem::path& data_folder, bool uninstall, bool child,
                      const std::optional<std::filesystem::path>& folder);

}  // namespace vintrela
