#pragma once
// The retry policy of file operations that may meet a locked file: up to 12 attempts, a pause of
// 100 + 50 * k ms after the k-th failure, and an immediate return when the file or path does
// not exist.
#include <chrono>
#include <expected>
#include <functional>
#include <thread>
#include <type_traits>
#include <utility>

#include "platform/error.h"
#include "platform/files.h"

namespace vintrela {

inline constexpr int RETRY_ATTEMPTS = 12;

// How a pause is taken; tests observe the schedule by passing their own.
using Sleeper = std::function<void(std::chrono::milliseconds)>;

inline void real_sleep(std::chrono::milliseconds d) {
    if (!platform::retry_pauses_skipped()) std::this_thread::sleep_for(d);
}

// `op` makes one attempt and returns std::expected<T, platform::IoError>. The result is the value
// of the first attempt that succeeds, or the error of the last attempt made.
template <typename Op>
auto retry_io(Op&& op, const Sleeper& sleep = real_sleep) -> std::invoke_result_t<Op&> {
    for (int k = 1;; ++k) {
        auto result = op();
        if (result || result.error().not_found) return result;
        sleep(std::chrono::milliseconds(100 + 50 * k));
        if (k == RETRY_ATTEMPTS) return result;
    }
}

}  // namespace vintrela
