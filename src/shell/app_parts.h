#pragma once
// What the application builder collects before it builds, the same in every shell.
#include "shell/shell.h"

namespace vintrela::shell {

struct AppBuilder::Parts {
    std::any state;
    CommandHandler commands;
    SetupHook setup;
    WindowEventHandler on_window_event;
    bool built = false;
};

}  // namespace vintrela::shell
