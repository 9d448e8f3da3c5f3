#pragma once
// The uninstall: the product's items, shortcuts, registry keys and, on request, its user data.
#include <expected>
#include <filesystem>
#include <string>

#include "install/progress.h"

namespace vintrela {

// Removes the product installed in `dir`. Every step runs whatever the earlier ones did; only
// items of the install folder that resist removal make it fail, and the text names them. Waits
// first for any other install or uninstall on this machine. An empty `sink` means no reports.
std::expected<void, std::string> uninstall_product(const std::filesystem::path& dir, bool purge,
                                                   const ProgressSink& sink);

}  // namespace vintrela
