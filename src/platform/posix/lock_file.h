#pragma once
// The stand-in machine's lock files (the run lock, the registry store's lock): a file beside what
// it guards, locked with flock. The lock goes with the descriptor, and with the process when it
// dies, so that a killed holder never leaves a machine locked.
#include <expected>
#include <filesystem>
#include <string_view>

#include "platform/error.h"
#include "platform/posix/fd.h"

namespace vintrela::platform::host {

// Opens the lock file `file`, making it and its folder when missing. A link at its place is
// refused, not followed (replacing it could leave two processes holding locks on two different
// files): the error's text is `link_text` with the file's name in its "{}".
std::expected<Fd, IoError> open_lock_file(const std::filesystem::path& file,
                                          std::string_view link_text);

// Takes the lock (LOCK_SH or LOCK_EX; converting one held already) if nobody else's lock stops
// it: true when taken, false when another process holds it.
std::expected<bool, IoError> try_lock(const Fd& lock, int how);

// Waits, without a time limit, until the lock is taken.
std::expected<void, IoError> wait_lock(const Fd& lock, int how);

}  // namespace vintrela::platform::host
