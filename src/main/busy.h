#pragma once
// The flag through which an install or uninstall worker owns the windowed run. It stands apart
// from the workers, so that the pieces that only look at it or clear it (the commands, the
// close guard, the result event) need none of the workers' declarations.
#include <atomic>

namespace vintrela {

// Set while an install or uninstall worker owns the run. The start commands set it with an
// exchange, report_result clears it; "quit" and the close guard load it.
inline std::atomic<bool> BUSY{false};

}  // namespace vintrela
