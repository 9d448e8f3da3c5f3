#include "install/silent.h"

#include <cstddef>
#include <span>
#include <string>

#include "base/product.h"
#include "install/cleanup.h"
#include "install/install.h"
#include "install/paths.h"
#include "install/process_control.h"
#include "install/uninstall.h"
#include "install/uninstall_entry.h"
#include "platform/env.h"
#include "platform/files.h"
#include "platform/private_folder.h"

namespace vintrela {
namespace fs = std::filesystem;

namespace {

fs::path log_path() {
    return platform::temp_dir() / SILENT_LOG_NAME;
}

// The one line of the log, written whole under a new name and renamed over the log (never
// through a link standing there); a log that cannot be written changes nothing.
void write_log(const std::expected<void, std::string>& outcome) {
    std::string line(SETUP_VERSION);
    line += outcome ? std::string(": ok") : ": " + outcome.error();
    line += "\r\n";
    const auto bytes = std::as_bytes(std::span(line.data(), line.size()));
    (void)platform::replace_file(log_path(), bytes);
}

}  // namespace

int run_silent(const State& state) {
    // A run that is killed must not leave the previous run's line to be read as its own.
    (void)platform::remove_file(log_path());

    std::expected<void, std::string> outcome;
    std::optional<fs::path> removed_folder;

    if (state.uninstall) {
        if (const auto folder = find_installation(state)) {
            outcome = uninstall_product(*folder, state.purge, ignore_progress);
            if (outcome) removed_folder = *folder;
        } else {
            outcome = std::unexpected("Vintrela не найдена");
        }
    } else {
        const auto existing = read_uninstall_entry();
        const fs::path folder = install_folder_for(state, existing);
        // An existing installation keeps the present state of its desktop shortcut.
        const bool desktop = existing ? desktop_shortcut_exists() : true;
        auto installed = install_product(folder, desktop, ignore_progress);
        if (!installed) {
            outcome = std::unexpected(installed.error());
        } else if (state.relaunch) {
            outcome = launch_product(*installed);
        }
    }

    write_log(outcome);

    if (state.uninstall && state.child) {
        // A silent run makes no data folder; one of our own left at the name goes, what another
        // user put there stays.
        const fs::path data_folder = platform::temp_dir() / WEBVIEW_DATA_DIR_NAME;
        schedule_cleanup(platform::is_private_folder(data_folder) ? data_folder : fs::path(), true,
                         true, removed_folder);
    }
    return outcome ? 0 : 1;
}

}  // namespace vintrela
