#pragma once
// The product's files, embedded in the program as one XZ stream holding a ZIP archive of
// stored entries, and their unpacking into the install folder.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "install/entry_names.h"
#include "install/progress.h"
#include "install/retry.h"

namespace vintrela {

// The embedded XZ stream.
std::span<const std::uint8_t> payload_bytes();

// The sum of the archive entries' uncompressed sizes as decimal text, fixed by the build.
std::string_view payload_size_text();

// payload_size_text as a number; a text that is not all decimal digits reads as 0.
std::uint64_t payload_size();

// The payload's "unpack" progress by compressed bytes: every read reports it; the unpack sets
// `pos` to the bytes the XZ decoder has worked through and reads nothing.
struct PayloadReader {
    const std::uint8_t* data = nullptr;
    std::uint64_t len = 0;
    const ProgressSink* sink = nullptr;
    std::uint64_t pos = 0;

    // Copies up to 256 KiB of the next bytes into `buf` and reports "unpack" at
    // pos / max(len, 1) * 0.35, also when nothing is left to copy; 0 at the end.
    std::size_t read(std::span<std::uint8_t> buf);
};

// Unpacks `xz` (an XZ stream holding a ZIP archive whose entry sizes add up to `total_size`)
// into `folder`, reporting "unpack" and "files" progress. Writes of locked files pause through
// `sleep` between their attempts.
std::expected<void, std::string> unpack_archive(std::span<const std::uint8_t> xz,
                                                std::uint64_t total_size,
                                                const std::filesystem::path& folder,
                                                const ProgressSink& sink,
                                                const Sleeper& sleep = real_sleep);

// Unpacks the embedded payload into `folder` (which exists).
std::expected<void, std::string> unpack_payload(const std::filesystem::path& folder,
                                                const ProgressSink& sink);

}  // namespace vintrela
