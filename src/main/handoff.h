#pragma once
// The uninstall handed to a temporary copy of the program, so that the install folder, which
// holds the uninstaller, can go.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "install/options.h"
#include "platform/error.h"

namespace vintrela {

// The exit code of a waited-for program; none when waiting failed.
std::optional<int> child_exit_code(const std::expected<int, platform::IoError>& waited);

// The folder the copy is to uninstall: State.dir; else the running program's folder when it
// holds the product; else the registered installation's folder; else the program's folder.
// None when the program's path has no parent.
std::optional<std::filesystem::path> handoff_folder(const State& state,
                                                    const std::filesystem::path& exe);

// The copy's arguments: "--uninstall", "--child", "--dir", the folder, then "/S" when silent
// and "--purge" when purging. The passive and relaunch switches stay behind.
std::vector<std::string> handoff_args(const State& state, const std::filesystem::path& folder);

// Copies `exe` to "Vintrela-uninstall-<pid>.exe" in a private folder made new for it under the
// temporary folder (its name begins with HANDOFF_FOLDER_PREFIX), held until it has started, and
// starts it.
// Handed over: the code this process ends with, 0 at once for a windowed run, the copy's exit
// code for a silent one (1 when waiting fails). None when any step failed: nothing is
// reported, and the uninstall runs in this process.
std::optional<int> relaunch_from_temp(const State& state,
                                      const std::optional<std::filesystem::path>& exe);

// The same for the running program.
std::optional<int> relaunch_from_temp(const State& state);

}  // namespace vintrela
