#pragma once
// The one window of the windowed run and the handlers of its lifecycle: the close guard that
// keeps it open while a worker runs, and the exit handler that starts the delayed cleanup.
#include <filesystem>
#include <optional>
#include <string>

#include "shell/shell.h"

namespace vintrela {

// The dark page background, shown before the page paints (#11100F, opaque).
inline constexpr shell::Rgba WINDOW_BACKGROUND{0x11, 0x10, 0x0f, 0xff};
inline constexpr double WINDOW_WIDTH = 880.0;  // logical pixels
inline constexpr double WINDOW_HEIGHT = 560.0;

// The setup hook: creates the hidden, frameless window "main" with the page. Error: the
// shell's, unchanged.
std::optional<std::string> setup_window(const std::string& title, shell::Runtime& runtime);

// The web view's data folder: the temporary folder and WEBVIEW_DATA_DIR_NAME, computed at every
// call and not created.
std::filesystem::path webview_data_dir();

// The data folder that the web view of this run uses, once claim_webview_data_folder has made
// it; the exit handler hands it to the cleanup. UI thread only.
inline std::optional<std::filesystem::path> WEBVIEW_DATA_FOLDER;

// Makes the web view's data folder for this run and records it in WEBVIEW_DATA_FOLDER:
// webview_data_dir() when it is a private folder or nothing stands there, else a fresh private
// folder beside it (platform/private_folder.h). None when neither can be had; the web view then
// keeps nothing on disk.
std::optional<std::filesystem::path> claim_webview_data_folder();

// The close guard: a close request is vetoed while BUSY is set, else the application ends with
// 0 (through end_application, so no worker starts after it). Other events are ignored.
void on_window_event(const shell::AppHandle& app, const shell::WindowRef& window,
                     shell::WindowEvent& event);

// On the exit event, starts the delayed cleanup of the data folder (and of the last uninstall's
// folder in PENDING_REMOVAL), holding that lock for the whole call. The data folder is the one
// in WEBVIEW_DATA_FOLDER; without one, webview_data_dir() when it is a private folder (left by
// an earlier run), else none. Other events are ignored.
void on_run_event(bool uninstall, bool child, shell::RunEvent event);

}  // namespace vintrela
