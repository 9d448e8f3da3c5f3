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

PrivateFolder::PrivateFolder(fs::path path, std::intptr_t hold)
    : path_(std::move(path)), hold_(hold) {}

PrivateFolder::PrivateFolder(PrivateFolder&& other) noexcept
    : path_(std::exchange(other.path_, {})), hold_(std::exchange(other.hold_, -1)) {}

PrivateFolder& PrivateFolder::operator=(PrivateFolder&& other) noexcept {
    if (this != &other) {
        remove();
        path_ = std::exchange(other.path_, {});
        hold_ = std::exchange(other.hold_, -1);
    }
    return *this;
}

PrivateFolder::~PrivateFolder() {
    remove();
}

void PrivateFolder::remove() noexcept {
    if (path_.empty()) return;
    (void)remove_tree(path_);
    path_.clear();
}

HeldFile::HeldFile(HeldFile&& other) noexcept
    : path_(std::exchange(other.path_, {})), native_(std::exchange(other.native_, -1)) {}

HeldFile& HeldFile::operator=(HeldFile&& other) noexcept {
    if (this != &other) {
        close();
        path_ = std::exchange(other.path_, {});
        native_ = std::exchange(other.native_, -1);
    }
    return *this;
}

HeldFile::~HeldFile() {
    close();
}

void HeldFile::close() noexcept {
    if (native_ >= 0) ::close(static_cast<int>(native_));
    native_ = -1;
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
