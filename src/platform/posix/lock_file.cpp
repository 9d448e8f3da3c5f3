/*
 * Opens lock files and takes flock locks on them, retrying each call that a signal interrupts.
 */
#include "platform/posix/lock_file.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <string>

#include "base/text.h"

namespace vintrela::platform::host {
namespace fs = std::filesystem;

std::expected<Fd, IoError> open_lock_file(const fs::path& file, std::string_view link_text) {
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    if (ec) return std::unexpected(io_error(ec));
    // With O_NOFOLLOW a link at the file's place makes open fail with ELOOP, which gets the
    // caller's text instead of the system's.
    Fd fd(::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!fd) {
        const int err = errno;
        if (err == ELOOP)
            return std::unexpected(IoError{err, fill(link_text, {file.string()}), false});
        return std::unexpected(os_error(err));
    }
    return fd;
}

std::expected<bool, IoError> try_lock(const Fd& lock, int how) {
    while (::flock(lock.get(), how | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        // With LOCK_NB, EWOULDBLOCK means another holder stops the lock, which is an answer, not
        // an error.
        if (errno == EWOULDBLOCK) return false;
        return std::unexpected(os_error(errno));
    }
    return true;
}

std::expected<void, IoError> wait_lock(const Fd& lock, int how) {
    while (::flock(lock.get(), how) != 0) {
        if (errno != EINTR) return std::unexpected(os_error(errno));
    }
    return {};
}

}  // namespace vintrela::platform::host
