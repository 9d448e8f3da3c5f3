/*
 * Takes the machine-wide run lock: an exclusive flock on run.lock under the machine root, waited
 * for through host::wait_lock. The returned RunLock owns the locked descriptor, and the lock lasts
 * while it holds it.
 */
#include "platform/run_lock.h"

#include <sys/file.h>

#include <filesystem>

#include "platform/env.h"
#include "platform/posix/host_seams.h"
#include "platform/posix/lock_file.h"

namespace vintrela::platform {

struct RunLockData {
    host::Fd fd;
};

void RunLockRelease::operator()(RunLockData* lock) const noexcept {
    delete lock;
}

std::expected<RunLock, IoError> take_run_lock() {
    auto fd = host::open_lock_file(machine_root() / "run.lock",
                                   "The machine's run lock {} is a link; remove it");
    if (!fd) return std::unexpected(fd.error());
    if (auto taken = host::wait_lock(*fd, LOCK_EX); !taken) return std::unexpected(taken.error());
    return RunLock(new RunLockData{std::move(*fd)});
}

}  // namespace vintrela::platform
