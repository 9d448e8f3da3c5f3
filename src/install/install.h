#pragma once
// The whole install, which is also the update.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "install/options.h"
#include "install/progress.h"
#include "install/uninstall_entry.h"

namespace vintrela {

// Installs the product into `chosen` (a relative or empty folder made absolute against the
// working folder, then normalised so that it ends in "Vintrela"), makes the shortcuts (the
// desktop one only with `desktop`; otherwise an old one is removed) and writes the Uninstall
// entry. Waits first for any other install or uninstall on this machine. Returns the installed
// folder, or the error text of the step that failed; nothing is rolled back. An empty `sink`
// means no reports.
std::expected<std::filesystem::path, std::string> install_product(
    const std::filesystem::path& chosen, bool desktop, const ProgressSink& sink);

// The folder an install goes to unless the user picks another in the window: the command
// line's folder as install_folder makes it (as given when the working folder cannot be read),
// else the `existing` installation's folder as registered, else "Vintrela" in Program Files.
std::filesystem::path install_folder_for(const State& state,
                                         const std::optional<Installation>& existing);

}  // namespace vintrela
