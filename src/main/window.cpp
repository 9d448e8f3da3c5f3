#include "main/window.h"

#include "install/cleanup.h"
#include "install/constants.h"
#include "main/app_config.h"
#include "main/workers.h"
#include "platform/env.h"

namespace vintrela {

std::optional<std::string> setup_window(const std::string& title, shell::Runtime& runtime) {
    auto built = shell::WindowBuilder(runtime, std::string(MAIN_WINDOW_LABEL), "index.html")
                     .title(title)
                     .inner_size(WINDOW_WIDTH, WINDOW_HEIGHT)
                     .resizable(false)
                     .maximizable(false)
                     .decorations(false)
                     .shadow(true)
                     .visible(false)  // the page shows it once it has painted
                     .centered()
                     .background_color(WINDOW_BACKGROUND)
                     .webview_background_color(WINDOW_BACKGROUND)
                     .data_directory(webview_data_dir())
                     .build();
    if (!built) return built.error();
    return std::nullopt;
}

std::filesystem::path webview_data_dir() {
    return platform::temp_dir() / WEBVIEW_DATA_DIR_NAME;
}

void on_window_event(const shell::AppHandle& app, const shell::WindowRef&,
                     shell::WindowEvent& event) {
    if (event.kind != shell::WindowEvent::Kind::close_requested) return;
    if (BUSY.load()) {
        event.veto();
        return;
    }
    end_application(app);
}

void on_run_event(bool uninstall, bool child, shell::RunEvent event) {
    if (event != shell::RunEvent::exit) return;
    const std::filesystem::path data_folder = webview_data_dir();
    const PendingRemoval pending = lock_pending_removal();
    schedule_cleanup(data_folder, uninstall, child, pending.folder);
}

}  // namespace vintrela
