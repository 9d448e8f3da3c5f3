#include "platform/private_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/files.h"

namespace vintrela::platform {
namespace fs = std::filesystem;

std::expected<PrivateFolder, IoError> PrivateFolder::create(const fs::path& parent,
                                                            std::string_view stem) {
    // mkdtemp makes the folder new (it fails on anything already there) with mode 0700.
    std::string name = (parent / (std::string(stem) + "XXXXXX")).native();
    if (!::mkdtemp(name.data())) return std::unexpected(os_error(errno));
    return PrivateFolder(fs::path(std::move(name)), -1);
}

void close_native(std::intptr_t native) noexcept {
    if (native >= 0) ::close(static_cast<int>(native));
}

std::expected<HeldFile, IoError> hold_program(const fs::path& p) {
    // O_NOFOLLOW: a link is refused, not followed; O_NONBLOCK: a FIFO opens at once instead of
    // waiting for a writer, and is then refused as no plain file.
    const int fd = ::open(p.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(os_error(errno));
    struct stat st {};
    int refused = 0;
    if (::fstat(fd, &st) != 0) {
        refused = errno;
    } else if (S_ISDIR(st.st_mode)) {
        refused = EISDIR;
    } else if (!S_ISREG(st.st_mode)) {
        refused = EINVAL;
    } else if (st.st_uid != ::geteuid()) {
        refused = EPERM;  // what another user could still change is not ours to run
    }
    if (refused != 0) {
        ::close(fd);
        return std::unexpected(os_error(refused));
    }
    return HeldFile(p, fd);
}

}  // namespace vintrela::platform
