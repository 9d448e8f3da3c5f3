#pragma once
// What the window builder's setters record, the same for every backend; a backend's `build`
// makes the window from it.
#include <filesystem>
#include <optional>
#include <string>

#include "shell/shell.h"

namespace vintrela::shell {

struct WindowBuilder::Settings {
    std::string label;
    std::string start_page;
    std::string title;
    double width = 800, height = 600;
    bool resizable = true, maximizable = true, decorations = true, shadow = true, visible = true;
    bool centered = false;
    std::optional<Rgba> background, webview_background;
    std::optional<std::filesystem::path> data_directory;
};

}  // namespace vintrela::shell
