#include "platform/cleanup.h"

#include "platform/windows/spawn.h"

namespace vintrela::platform {

void start_cleanup(const CleanupPlan& plan) {
    auto cmd = win::program_file(L"cmd.exe");
    if (!cmd) return;
    // One argument, raw: "/s" makes cmd.exe drop exactly this outer pair of quotes and run the
    // text between them as written, its own quoted paths included. "/d" skips the AutoRun
    // commands of the registry, which the user's unelevated programs can set and which would
    // otherwise run with our rights.
    const std::wstring line =
        win::quote_arg(cmd->native()) + L" /d /s /c \"" + win::widen(plan.command) + L"\"";
    // It starts in the system folder: a process whose working folder lies in the install
    // folder would keep that folder from being removed.
    auto system_folder = cmd->parent_path();
    win::Handle null = win::open_null();
    if (!null) return;
    // Never waited for: our handle goes at once, and a failed start is dropped.
    (void)win::spawn({*cmd, line, CREATE_NO_WINDOW, system_folder,
                      win::StdHandles{null.get(), null.get(), null.get()}});
}

}  // namespace vintrela::platform
