#include "main/entry.h"

#include <cstdio>

#include "install/options.h"
#include "install/silent.h"

namespace vintrela {

int setup_main(const std::vector<std::string>& args,
               const std::optional<std::filesystem::path>& exe) {
    const State state = parse_args(args, exe);
    if (state.silent) return run_silent(state);
    std::fputs("vintrela-setup: the setup window is not built yet; run with /S for an unattended "
               "install, or /S --uninstall to remove the product.\n",
               stderr);
    return 0;
}

}  // namespace vintrela
