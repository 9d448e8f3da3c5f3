#pragma once
// The whole install, which is also the update.
#include <expected>
#include <filesystem>
#include <string>

#include "install/progress.h"

namespace vintrela {

// Installs the product into `chosen` (a relative or empty folder made absolute against the
// working folder, then normalised so that it ends in "Vintrela"), makes the shortcuts (the
// desktop one only with `desktop`; otherwise an old one is removed) and writes the Uninstall
// entry. Waits first for any other install or uninstall on this machine. Returns the installed
// folder, or the error text of the step that failed; nothing is rolled back. An empty `sink`
// means no reports.
std::expected<std::filesystem::path, std::string> install_product(
    const std::filesystem::path& chosen, bool desktop, const ProgressSink& sink);

}  // namespace vintrela
