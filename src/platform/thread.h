#pragma once
// A short job on a thread of its own when the caller needs a stack of a chosen size
// (std::thread cannot set one).
#include <cstddef>
#include <functional>
#include <string_view>

namespace vintrela::platform {

// Runs `job` on a new thread with a stack of `stack_bytes` and the name `name` (for debuggers;
// the host keeps its first 15 bytes), and waits for it to end. A thread that cannot be started
// is fatal: the process ends at once.
void run_on_thread(std::string_view name, std::size_t stack_bytes,
                   const std::function<void()>& job);

}  // namespace vintrela::platform
