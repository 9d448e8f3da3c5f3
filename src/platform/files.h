#pragma once
// File operations that can meet a locked file. Each makes one attempt; the engine repeats them
// under its retry policy.
//
// The host cannot make a file resist removal (an open file can be deleted, and root ignores
// permissions), so these operations take a test seam: a chosen path fails with a chosen error
// code. Faults come from `set_fault` (platform/posix/host_seams.h) in the same process or from
// the environment variable VINTRELA_FAULTS, a list of "CODE:PATH" entries separated by line
// feeds, for child processes. The windows build has no seam: Wine enforces real sharing modes
// there.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"

namespace vintrela::platform {

// Removes a folder with everything in it, or a single file.
std::expected<void, IoError> remove_tree(const std::filesystem::path& p);

// Deletes one file.
std::expected<void, IoError> remove_file(const std::filesystem::path& p);

// Removes a folder only when it is empty.
std::expected<void, IoError> remove_empty_folder(const std::filesystem::path& p);

// Creates the file or truncates it, then writes all of `data`.
std::expected<void, IoError> write_file(const std::filesystem::path& p,
                                        std::span<const std::byte> data);

// Replaces the file `p` whole without following a link: `data` goes to a new file made
// exclusively under a temporary name in the same folder, which is then renamed over `p`. A link
// standing at `p` is replaced, its target untouched; a failure leaves `p` as it was and no
// temporary file.
std::expected<void, IoError> replace_file(const std::filesystem::path& p,
                                          std::span<const std::byte> data);

// Copies the file `from` over `to` in the same way as replace_file: never through a link at
// `to`, and never leaving a part-written `to`.
std::expected<void, IoError> copy_file_over(const std::filesystem::path& from,
                                            const std::filesystem::path& to);

// Removes what a replace_file or copy_file_over of `p` left beside it when its writer was killed:
// the files whose names follow that temporary name's exact pattern. Links, folders and other
// names stay; failures are ignored. Only for a `p` that no live writer can be replacing now.
void remove_replace_leftovers(const std::filesystem::path& p);

// Which file or folder an entry is, whatever path reached it (device and inode on the host, the
// volume serial and file index on Windows).
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t index = 0;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
    friend auto operator<=>(const FileIdentity&, const FileIdentity&) = default;
};

// One entry of a folder as the listing reports it, links not followed: a link is a link
// (whatever it leads to) and `size` is its own.
struct FolderEntry {
    std::string name;
    bool is_folder = false;  // a real folder, not a link to one
    std::uint64_t size = 0;  // the file's (or the link's) own size; 0 for a folder
    FileIdentity identity;
};

struct FolderListing {
    FileIdentity identity;  // of the folder listed
    std::vector<FolderEntry> entries;
};

// Lists a folder (a link at `folder` itself is followed). An entry that cannot be read is left
// out and the listing goes on.
std::expected<FolderListing, IoError> list_folder(const std::filesystem::path& folder);

// True when `p` itself is a link of any kind (a symbolic link; on Windows also a junction or
// another reparse point). The link is never followed; false when nothing is there.
bool is_link(const std::filesystem::path& p);

// `p` with every link on the way resolved, as opening it would resolve them. Error when it does
// not exist.
std::expected<std::filesystem::path, IoError> resolved_path(const std::filesystem::path& p);

// A file held open so that no other program can change, replace or delete it until the hold is
// dropped: between checking a program and starting it, the program checked is the one that runs.
// Windows opens it with read sharing only (a program can still be started from it); the host has
// no mandatory sharing modes, so there the hold only proves that the file exists.
struct FileHoldData;
struct FileHoldRelease {
    void operator()(FileHoldData* hold) const noexcept;
};
using FileHold = std::unique_ptr<FileHoldData, FileHoldRelease>;

std::expected<FileHold, IoError> hold_file(const std::filesystem::path& p);

// ---- a program's private copy ------------------------------------------------------------
//
// A program that runs with raised rights (root on the host, an administrator's on Windows) and
// starts a copy of itself may only start a file that nobody else could have put there or
// changed. The copy therefore goes into a folder made new for it (PrivateFolder, in
// private_files.h), under a name that nothing stood at, and stays held from its write until it
// has started.

// Copies the program `from` to the new file `to` (made exclusively; what stands there is an
// error) in a private folder, keeping the host's run bits, and returns it held as hold_file
// holds: from its first byte written until the hold is dropped, nobody can write, rename or
// delete it, and it can be started. A failure leaves no file at `to`.
std::expected<FileHold, IoError> copy_file_held(const std::filesystem::path& from,
                                                const std::filesystem::path& to);

// Test seam (host build), beside the faults: while set, the engine's pauses between attempts take
// no time in this process, so that a test meeting a seamed fault does not sit through the whole
// schedule. Child processes keep the real pauses; the schedule itself is tested through a sleeper
// of its own (retry.h). The windows build never skips them.
void set_retry_pauses_skipped(bool skipped);
bool retry_pauses_skipped();

}  // namespace vintrela::platform
