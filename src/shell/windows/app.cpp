// The shell of the windows build. Its web view would be Microsoft's WebView2, whose loader and
// headers these build machines do not have; so building the application fails, with a text that
// says so, and the program shows it in its build-error box. Everything up to that point (the
// builders, the configuration) behaves as in the host build.
#include <cstdlib>

#include "shell/app_parts.h"
#include "shell/shell.h"

namespace vintrela::shell {

constexpr const char* NO_WEB_VIEW = "the WebView2 loader is not part of this build of the program";

struct WindowBuilder::Settings {};

struct App::Core {};

struct Runtime {};

AppHandle handle_of(Runtime&) {
    return AppHandle{};
}

WindowBuilder::WindowBuilder(Runtime& runtime, std::string, std::string)
    : runtime_(&runtime), settings_(std::make_shared<Settings>()) {}
WindowBuilder& WindowBuilder::title(std::string) {
    return *this;
}
WindowBuilder& WindowBuilder::inner_size(double, double) {
    return *this;
}
WindowBuilder& WindowBuilder::resizable(bool) {
    return *this;
}
WindowBuilder& WindowBuilder::maximizable(bool) {
    return *this;
}
WindowBuilder& WindowBuilder::decorations(bool) {
    return *this;
}
WindowBuilder& WindowBuilder::shadow(bool) {
    return *this;
}
WindowBuilder& WindowBuilder::visible(bool) {
    return *this;
}
WindowBuilder& WindowBuilder::centered() {
    return *this;
}
WindowBuilder& WindowBuilder::background_color(Rgba) {
    return *this;
}
WindowBuilder& WindowBuilder::webview_background_color(Rgba) {
    return *this;
}
WindowBuilder& WindowBuilder::data_directory(std::filesystem::path) {
    return *this;
}
std::expected<WindowRef, std::string> WindowBuilder::build() {
    return std::unexpected(NO_WEB_VIEW);
}

std::expected<App, std::string> AppBuilder::build(AppContext) {
    return std::unexpected(NO_WEB_VIEW);
}

App::App(std::unique_ptr<Core> core) : core_(std::move(core)) {}
App::App(App&&) noexcept = default;
App& App::operator=(App&&) noexcept = default;
App::~App() = default;
// No application is ever built here, so there is no loop to run.
void App::run(RunEventHandler) {
    std::_Exit(0);
}

}  // namespace vintrela::shell
