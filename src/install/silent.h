#pragma once
// The unattended run: install or uninstall without any window, one log line, exit code 0 or 1.
#include "install/options.h"

namespace vintrela {

int run_silent(const State& state);

}  // namespace vintrela
