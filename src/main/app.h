#pragma once
// The windowed road of the entry: the application built in the shell and run until it ends.
#include "install/options.h"

namespace vintrela {

// Builds the application (state, commands, the window's setup hook and close guard, the
// configuration made on a thread with a large stack) and runs it; the process ends inside the
// run. Returns the exit code 0 only when building fails, after the error box.
int run_windowed(const State& state);

}  // namespace vintrela
