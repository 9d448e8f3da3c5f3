// The shell of the windows build. Its web view would be Microsoft's WebView2, whose loader and
// headers these build machines do not have; so building the application fails, with a text that
// says so, and the program shows it in its build-error box. Everything up to that point (the
// builders, the configuration) is the portable core's and behaves as in the host build; a shell
// on WebView2 would add here only its glue: the window, evaluating script, posting to the UI
// thread and handing each message and asset request to the core (calls.h, serving.h).
#include <cstdlib>

#include "shell/app_parts.h"
#include "shell/shell.h"

namespace vintrela::shell {

constexpr const char* NO_WEB_VIEW = "the WebView2 loader is not part of this build of the program";

struct App::Core {};

struct Runtime {};

AppHandle handle_of(Runtime&) {
    return AppHandle{};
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
