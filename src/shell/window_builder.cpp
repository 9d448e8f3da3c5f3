// The window builder's setters; building the window is each backend's own.
#include "shell/window_settings.h"

namespace vintrela::shell {

// Keeps only the runtime's address beside a fresh Settings, so every field not set below starts
// from that struct's defaults, such as 800 by 600 and visible.
WindowBuilder::WindowBuilder(Runtime& runtime, std::string label, std::string start_page)
    : runtime_(&runtime), settings_(std::make_shared<Settings>()) {
    settings_->label = std::move(label);
    settings_->start_page = std::move(start_page);
}
// Every setter overwrites one field of the shared Settings and returns the builder itself, so
// calls chain and the last call to a setter wins.
WindowBuilder& WindowBuilder::title(std::string text) {
    settings_->title = std::move(text);
    return *this;
}
// Both sizes are stored as given, with no check for zero or negative values.
WindowBuilder& WindowBuilder::inner_size(double width, double height) {
    settings_->width = width;
    settings_->height = height;
    return *this;
}
WindowBuilder& WindowBuilder::resizable(bool on) {
    settings_->resizable = on;
    return *this;
}
WindowBuilder& WindowBuilder::maximizable(bool on) {
    settings_->maximizable = on;
    return *this;
}
WindowBuilder& WindowBuilder::decorations(bool on) {
    settings_->decorations = on;
    return *this;
}
WindowBuilder& WindowBuilder::shadow(bool on) {
    settings_->shadow = on;
    return *this;
}
WindowBuilder& WindowBuilder::visible(bool on) {
    settings_->visible = on;
    return *this;
}
// Takes no argument, so once set, centered cannot be turned back off through the builder.
WindowBuilder& WindowBuilder::centered() {
    settings_->centered = true;
    return *this;
}
WindowBuilder& WindowBuilder::background_color(Rgba colour) {
    settings_->background = colour;
    return *this;
}
WindowBuilder& WindowBuilder::webview_background_color(Rgba colour) {
    settings_->webview_background = colour;
    return *this;
}
WindowBuilder& WindowBuilder::data_directory(std::filesystem::path folder) {
    settings_->data_directory = std::move(folder);
    return *this;
}

}  // namespace vintrela::shell
