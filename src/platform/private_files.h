#pragma once
// A program fetched from the network and then run with this program's rights. It is written
// into a fresh folder of the program's own, never at a name in the shared temporary folder
// that someone else could have taken first, and it is opened once: the signature check
// (signature.h) and the start (process.h) both take that one held file, so that the bytes
// checked are the bytes that run.
//
// On the host the folder is made by mkdtemp (mode 0700), and the held file is a descriptor
// opened without following a link or waiting on a FIFO; the program starts from that
// descriptor. On Windows the folder is created new under a unique name with access for
// Administrators and SYSTEM only, and held against rename and deletion while it lives; the
// file is held with read sharing only, so that nobody can write, rename or delete it until the
// hold goes, and Windows starts it by its path, which the two holds keep leading to that file
// (docs/downloaded-programs.md).
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string_view>
#include <utility>

#include "platform/error.h"

namespace vintrela::platform {

// A folder made new in `parent` that only this program can write into, its name `stem`
// followed by a unique part. It is removed with everything in it when it goes (a failure to
// remove it is ignored), unless it was kept. On Windows it is held while the object lives.
class PrivateFolder {
  public:
    static std::expected<PrivateFolder, IoError> create(const std::filesystem::path& parent,
                                                        std::string_view stem);
    PrivateFolder(PrivateFolder&& other) noexcept;
    PrivateFolder& operator=(PrivateFolder&& other) noexcept;
    ~PrivateFolder();
    const std::filesystem::path& path() const { return path_; }
    // The folder stays when this goes, for another to remove later; the hold still lasts until
    // then.
    void keep() noexcept { kept_ = true; }

  private:
    PrivateFolder(std::filesystem::path path, std::intptr_t hold);
    void remove() noexcept;
    std::filesystem::path path_;  // empty once moved from
    std::intptr_t hold_ = -1;     // the folder's own handle on Windows; none on the host
    bool kept_ = false;
};

// A program file held open from its check until its start has been waited for. Letting it go
// closes it.
class HeldFile {
  public:
    HeldFile(HeldFile&& other) noexcept;
    HeldFile& operator=(HeldFile&& other) noexcept;
    ~HeldFile();
    // The path it was opened by; what it holds stays the same file whatever comes to stand there.
    const std::filesystem::path& path() const { return path_; }
    std::intptr_t native() const {
        return native_;
    }  // a descriptor on the host, a HANDLE on Windows

  private:
    friend std::expected<HeldFile, IoError> hold_program(const std::filesystem::path& p);
    HeldFile(std::filesystem::path path, std::intptr_t native)
        : path_(std::move(path)), native_(native) {}
    void close() noexcept;
    std::filesystem::path path_;
    std::intptr_t native_ = -1;
};

// Closes a hold's handle (a descriptor on the host, a HANDLE on Windows); -1 is none.
void close_native(std::intptr_t native) noexcept;

// Opens the program file `p` once, for reading, and holds it. A link, a folder, a FIFO or any
// other thing that is not a plain file is refused, without being followed or waited on; on the
// host so is a file that another user owns.
std::expected<HeldFile, IoError> hold_program(const std::filesystem::path& p);

}  // namespace vintrela::platform
