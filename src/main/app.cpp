/*
 * Builds the shell application from the given state, the command handler, the window setup hook
 * and the window-event handler, then runs it. The shell configuration is made first, on a separate
 * thread, and handed to the builder only after that thread has returned. If building fails, the
 * error text is shown in a message box and 0 is returned. Otherwise the run-event handler keeps
 * its own copy of the state and reads only the uninstall and child flags from it.
 */
#include "main/app.h"

#include <cstddef>
#include <string>

#include "base/text.h"
#include "main/app_config.h"
#include "main/commands.h"
#include "main/message_box.h"
#include "main/page_assets.h"
#include "main/window.h"
#include "platform/thread.h"

namespace vintrela {

namespace {

constexpr std::string_view TITLE_INSTALL = "Vintrela — установка";
constexpr std::string_view TITLE_UNINSTALL = "Vintrela — удаление";
constexpr std::string_view BUILD_ERROR = "Не удалось открыть окно установки: {}";
constexpr std::size_t CONFIG_THREAD_STACK = 8 * 1024 * 1024;

}  // namespace

int run_windowed(const State& state) {
    // Captured by value in the run lambda, so the handler never refers to the caller's `state`.
    const State copy = state;  // stays with the run-event handler
    const std::string title(state.uninstall ? TITLE_UNINSTALL : TITLE_INSTALL);

    shell::AppBuilder builder;
    builder.state(state)
        .commands(invoke_handler)
        .setup([title](shell::Runtime& runtime) { return setup_window(title, runtime); })
        .on_window_event(on_window_event);

    // The configuration is built on a thread of its own with a large stack, joined at once.
    std::optional<shell::AppContext> context;
    // `context` is captured by reference and filled on the other thread; the builder reads it only
    // after this call has returned.
    platform::run_on_thread("app-context", CONFIG_THREAD_STACK,
                            [&context] { context = build_app_context(embedded_page_assets()); });

    auto app = builder.build(std::move(*context));
    if (!app) {
        const std::string text = fill(BUILD_ERROR, {app.error()});
        // The same text serves as both arguments of the box.
        message_box(text, text, false);
        return 0;
    }
    app->run([copy](const shell::AppHandle&, shell::RunEvent event) {
        on_run_event(copy.uninstall, copy.child, event);
    });
}

}  // namespace vintrela
