#include "platform/run_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "base/text.h"
#include "platform/env.h"
#include "platform/posix/host_seams.h"

namespace vintrela::platform {
namespace fs = std::filesystem;

struct RunLockData {
    int fd = -1;
};

void RunLockRelease::operator()(RunLockData* lock) const noexcept {
    if (lock->fd >= 0) ::close(lock->fd);
    delete lock;
}

std::expected<RunLock, IoError> take_run_lock() {
    const fs::path root = machine_root();
    std::error_code ec;
    fs::create_directories(root, ec);
    if (ec) return std::unexpected(io_error(ec));
    const fs::path file = root / "run.lock";
    RunLock lock(new RunLockData);
    lock->fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (lock->fd < 0) {
        const int err = errno;
        if (err == ELOOP) {
            return std::unexpected(IoError{
                err, fill("The machine's run lock {} is a link; remove it", {file.string()}),
                false});
        }
        return std::unexpected(os_error(err));
    }
    while (::flock(lock->fd, LOCK_EX) != 0) {
        if (errno != EINTR) return std::unexpected(os_error(errno));
    }
    return lock;
}

}  // namespace vintrela::platform
