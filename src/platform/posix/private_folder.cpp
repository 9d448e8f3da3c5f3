#include "platform/private_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace vintrela::platform {
namespace fs = std::filesystem;

namespace {

// The folder itself, never what a link there leads to.
int open_folder(const fs::path& folder) {
    return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Judged from the open folder, so that what is judged is what is used.
bool is_private(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Opens the folder and keeps it only when it is private; a folder of ours that others can read
// is closed to them first.
bool take(const fs::path& folder) {
    const int fd = open_folder(folder);
    if (fd < 0) return false;
    bool ok = is_private(fd);
    struct stat st {};
    if (ok && ::fstat(fd, &st) == 0 && (st.st_mode & 07777) != 0700) ok = ::fchmod(fd, 0700) == 0;
    ::close(fd);
    return ok;
}

}  // namespace

bool is_private_folder(const fs::path& folder) {
    const int fd = open_folder(folder);
    if (fd < 0) return false;
    const bool ok = is_private(fd);
    ::close(fd);
    return ok;
}

std::expected<fs::path, IoError> make_private_folder(const fs::path& parent,
                                                     std::string_view name) {
    const fs::path fixed = parent / name;
    if ((::mkdir(fixed.c_str(), 0700) == 0 || errno == EEXIST) && take(fixed)) return fixed;

    // Taken by something else (a link, a file, a folder of another user or one that others can
    // write into), or not to be made: a folder of this run's own beside it.
    std::string fresh = (parent / (std::string(name) + "-XXXXXX")).native();
    if (!::mkdtemp(fresh.data())) return std::unexpected(os_error(errno));
    if (!take(fresh)) return std::unexpected(os_error(EPERM));
    return fs::path(fresh);
}

}  // namespace vintrela::platform
