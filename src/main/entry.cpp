#include "main/entry.h"

#include "install/options.h"
#include "install/silent.h"
#include "main/app.h"

namespace vintrela {

int setup_main(const std::vector<std::string>& args,
               const std::optional<std::filesystem::path>& exe) {
    const State state = parse_args(args, exe);
    if (state.silent) return run_silent(state);
    return run_windowed(state);
}

}  // namespace vintrela
