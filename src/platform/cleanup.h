#pragma once
// The process that removes, after the program has ended, what it could not remove itself.
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vintrela::platform {

struct CleanupPlan {
    std::string command;  // the cmd.exe command text, naming its paths through `variables`
    std::vector<std::pair<std::string, std::filesystem::path>> variables;  // name, path
    std::filesystem::path data_folder;                 // removed with everything in it; empty: none
    std::optional<std::filesystem::path> uninstaller;  // deleted
    std::optional<std::filesystem::path> install_folder;  // removed when empty
    std::optional<std::filesystem::path> self;            // deleted
    std::optional<std::filesystem::path> self_folder;     // removed when empty, after `self`
};

// Starts the hidden, detached cleanup and never waits for it; a failure is dropped. On Windows
// "cmd.exe" runs `command` with `variables` added to the program's environment; on the host a
// detached /bin/sh waits about two seconds and, before it removes a data folder, for the
// processes that the program started and that still run then (the web view's helpers), then
// makes the removals of the path fields in the same order, every path passed as an argument
// (so there they hold for any file name, including those the command text has to leave out).
void start_cleanup(const CleanupPlan& plan);

}  // namespace vintrela::platform
