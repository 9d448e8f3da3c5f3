// The window's making, apart from its handlers (window.cpp): it is the one piece that needs the
// web view, so code that only handles the window's events does not bring WebKit along.
#include "main/app_config.h"
#include "main/window.h"

namespace vintrela {

std::optional<std::string> setup_window(const std::string& title, shell::Runtime& runtime) {
    shell::WindowBuilder window(runtime, std::string(MAIN_WINDOW_LABEL), "index.html");
    window.title(title)
        .inner_size(WINDOW_WIDTH, WINDOW_HEIGHT)
        .resizable(false)
        .maximizable(false)
        .decorations(false)
        .shadow(true)
        .visible(false)  // the page shows it once it has painted
        .centered()
        .background_color(WINDOW_BACKGROUND)
        .webview_background_color(WINDOW_BACKGROUND);
    if (auto folder = claim_webview_data_folder()) window.data_directory(*folder);
    auto built = window.build();
    if (!built) return built.error();
    return std::nullopt;
}

}  // namespace vintrela
