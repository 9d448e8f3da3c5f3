// What the private folder and the held file do alike in both builds; each build closes its own
// kind of handle (close_native).
#include "platform/private_files.h"

#include "platform/files.h"

namespace vintrela::platform {
namespace fs = std::filesystem;

PrivateFolder::PrivateFolder(fs::path path, std::intptr_t hold)
    : path_(std::move(path)), hold_(hold) {}

// The moved-from object is left with an empty path and hold -1, so its destructor closes nothing
// and deletes nothing.
PrivateFolder::PrivateFolder(PrivateFolder&& other) noexcept
    : path_(std::exchange(other.path_, {})),
      hold_(std::exchange(other.hold_, -1)),
      kept_(other.kept_) {}

PrivateFolder& PrivateFolder::operator=(PrivateFolder&& other) noexcept {
    if (this != &other) {
        // The folder this object held is let go first: it is deleted unless kept, and its hold is
        // closed.
        remove();
        path_ = std::exchange(other.path_, {});
        hold_ = std::exchange(other.hold_, -1);
        kept_ = other.kept_;
    }
    return *this;
}

PrivateFolder::~PrivateFolder() {
    remove();
}

void PrivateFolder::remove() noexcept {
    // The hold is closed before remove_tree, because on Windows the hold keeps the folder from
    // being deleted. Setting it to -1 and clearing the path make a second call do nothing.
    close_native(std::exchange(hold_, -1));
    if (path_.empty()) return;
    if (!kept_) (void)remove_tree(path_);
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
    // After a move native_ is -1, which close_native treats as no handle.
    close_native(std::exchange(native_, -1));
}

}  // namespace vintrela::platform
