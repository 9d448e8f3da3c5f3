/*
 * Handles the window's lifecycle. Close requests are refused while a worker runs. The exit event
 * hands the web view's data folder and the last uninstall folder to the delayed cleanup. The
 * folder that claim_webview_data_folder makes is recorded in WEBVIEW_DATA_FOLDER, and on_run_event
 * reads it there.
 */
#include "main/window.h"

#include "base/product.h"
#include "install/cleanup.h"
#include "main/app_config.h"
#include "main/busy.h"
#include "main/workers.h"
#include "platform/env.h"
#include "platform/private_folder.h"

namespace vintrela {

std::filesystem::path webview_data_dir() {
    return platform::temp_dir() / WEBVIEW_DATA_DIR_NAME;
}

std::optional<std::filesystem::path> claim_webview_data_folder() {
    auto folder = platform::make_private_folder(platform::temp_dir(), WEBVIEW_DATA_DIR_NAME);
    if (!folder) return std::nullopt;
    // Recorded so that the exit handler removes the folder this run actually used.
    WEBVIEW_DATA_FOLDER = *folder;
    return *folder;
}

void on_window_event(const shell::AppHandle& app, const shell::WindowRef&,
                     shell::WindowEvent& event) {
    if (event.kind != shell::WindowEvent::Kind::close_requested) return;
    // The veto keeps the window open; report_result clears BUSY when the run ends.
    if (BUSY.load()) {
        event.veto();
        return;
    }
    end_application(app);
}

void on_run_event(bool uninstall, bool child, shell::RunEvent event) {
    if (event != shell::RunEvent::exit) return;
    // Only a folder of our own goes: what another user put at the fixed name is theirs.
    std::filesystem::path data_folder;
    if (WEBVIEW_DATA_FOLDER) {
        data_folder = *WEBVIEW_DATA_FOLDER;
    } else if (platform::is_private_folder(webview_data_dir())) {
        data_folder = webview_data_dir();
    }
    // The lock is held through schedule_cleanup, so a worker cannot change the folder during the
    // call.
    const PendingRemoval pending = lock_pending_removal();
    schedule_cleanup(data_folder, uninstall, child, pending.folder);
}

}  // namespace vintrela
