#pragma once
// One install or uninstall at a time on a machine. Two runs at once (the windowed program and a
// silent one, or two silent ones) would each report "ok" while leaving a mix of both; the run
// lock makes the second wait until the first has finished.
//
// The windows build holds a named mutex; the host holds a flock on "run.lock" under the stand-in
// machine's root, opened without following a link. The lock goes with the handle, and with the
// process when it dies.
#include <expected>
#include <memory>

#include "platform/error.h"

namespace vintrela::platform {

struct RunLockData;
struct RunLockRelease {
    void operator()(RunLockData* lock) const noexcept;
};
using RunLock = std::unique_ptr<RunLockData, RunLockRelease>;

// Waits until no other run of this machine holds the lock, then holds it.
std::expected<RunLock, IoError> take_run_lock();

}  // namespace vintrela::platform
