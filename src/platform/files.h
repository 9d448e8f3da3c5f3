#pragma once
// File operations that can meet a locked file. Each makes one attempt; the engine repeats them
// under its retry policy.
//
// The host cannot make a file resist removal (an open file can be deleted, and root ignores
// permissions), so these operations take a test seam: a chosen path fails with a chosen error
// code. Faults come from `set_fault` in the same process or from the environment variable
// VINTRELA_FAULTS, a list of "CODE:PATH" entries separated by line feeds, for child processes.
// The windows build has no seam: Wine enforces real sharing modes there.
#include <cstddef>
#include <expected>
#include <filesystem>
#include <span>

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

// Copies a file over `to`, replacing an existing file.
std::expected<void, IoError> copy_file_over(const std::filesystem::path& from,
                                            const std::filesystem::path& to);

// Test seam (host build): make every operation on `p` fail with `code` until cleared.
void set_fault(const std::filesystem::path& p, int code);
void clear_faults();

}  // namespace vintrela::platform
