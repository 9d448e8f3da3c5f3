#pragma once
// Reading a ZIP archive held in memory: the end-of-central-directory record, the central
// directory, each entry's local header, and its content, stored or deflated (through zlib).
//
// Opening an archive reads its central directory only; an entry is checked when it is opened
// (its local header against the central directory, its method and encryption) and its content
// when it is read (sizes and CRC-32), so that a bad entry fails on its own, after the entries
// before it. Stored (0) and deflate (8) are the only methods; encrypted entries, every other
// method, split archives and ZIP64 records are refused with an error text. (ZIP64 only matters
// for archives over 4 GiB or 65,535 entries, far beyond what the XZ layer may decode.)
// Entry names are handed out as their raw bytes: judging them is the caller's business.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vintrela {

// An entry as the central directory describes it.
struct ZipRecord {
    std::string_view name;     // raw bytes, into the archive (may hold any byte, NUL too)
    std::uint16_t flags = 0;   // general-purpose bits; bit 11: the name is UTF-8
    std::uint16_t method = 0;  // 0 stored, 8 deflate
    std::uint32_t crc32 = 0;
    std::uint32_t compressed_size = 0;
    std::uint32_t uncompressed_size = 0;
    std::uint32_t local_offset = 0;  // of its local header
};

// Why an archive or an entry cannot be read. The reader names the fault; what the user reads
// is made by the caller (the payload).
enum class ZipErrc {
    not_zip,             // no end record
    zip64,               // ZIP64 records
    split,               // a split archive
    bad_central,         // a central directory that fails its checks
    no_entry,            // an entry index past the end
    encrypted,           // an encrypted entry (whatever its method)
    unsupported_method,  // an unencrypted entry neither stored nor deflated
    bad_local,           // a local header that disagrees with the central directory
    larger,              // content longer than declared
    shorter,             // content shorter than declared
    corrupt,             // deflate data that does not inflate
    bad_checksum,        // content that fails its CRC-32
    out_of_memory,
};

struct ZipError {
    ZipErrc code;
    std::string detail;  // the fault in English, as the usual ZIP tools word it
};

struct ZipArchive {
    std::span<const std::uint8_t> bytes;
    std::vector<ZipRecord> entries;    // in central-directory order
    std::uint32_t central_offset = 0;  // where the entries' data must end
};

// An opened entry: its record and its compressed data in the archive.
struct ZipEntry {
    ZipRecord record;
    std::span<const std::uint8_t> data;
};

// Finds the end record (within the 65,535-byte comment that may follow it) and reads the
// central directory of `bytes`, which must outlive the result.
std::expected<ZipArchive, ZipError> open_zip(std::span<const std::uint8_t> bytes);

// Opens entry `index`: checks its local header against its record, and refuses encryption
// (ZipErrc::encrypted) and then methods other than stored and deflate
// (ZipErrc::unsupported_method).
std::expected<ZipEntry, ZipError> open_zip_entry(const ZipArchive& archive, std::size_t index);

// The entry's whole content: stored data as it lies in the archive, deflate data inflated into
// `inflated` (resized to the entry's size). Fails when the content is longer or shorter than
// declared (ZipErrc::larger, ZipErrc::shorter) or its CRC-32 does not match
// (ZipErrc::bad_checksum).
std::expected<std::span<const std::uint8_t>, ZipError> read_zip_entry(
    const ZipEntry& entry, std::vector<std::uint8_t>& inflated);

}  // namespace vintrela
