#include "main/entry.h"

#include "install/cleanup.h"
#include "install/options.h"
#include "install/silent.h"
#include "main/app.h"
#include "main/handoff.h"
#include "main/webview2_bootstrap.h"
#include "main/window.h"

namespace vintrela {

int setup_main(const std::vector<std::string>& args,
               const std::optional<std::filesystem::path>& exe) {
    // 1. Options.
    const State state = parse_args(args, exe);

    // 2. An uninstall runs in a temporary copy, so that the install folder can go; when that
    //    cannot be done it runs here.
    if (state.uninstall && !state.child) {
        if (const auto code = relaunch_from_temp(state, exe)) return *code;
    }

    // 3. The unattended run.
    if (state.silent) return run_silent(state);

    // 4. The window needs the WebView2 runtime.
    // 5-8. The window; the process ends inside its run, unless the application cannot be built.
    const int code = ensure_webview2() ? run_windowed(state) : 0;

    // No window came, so no exit event starts the cleanup: the temporary copy removes itself
    // all the same. It uninstalled nothing, so the install folder stays.
    if (state.uninstall && state.child)
        schedule_cleanup(webview_data_dir(), true, true, std::nullopt);
    return code;
}

}  // namespace vintrela
