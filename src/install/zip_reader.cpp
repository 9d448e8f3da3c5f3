/*
 * Parses a ZIP archive held in memory in three steps that must run in order. `open_zip` locates
 * the end record, refuses ZIP64 and split archives, and turns every central directory header into
 * a ZipRecord whose name is a view into the archive bytes. `open_zip_entry` checks one entry's
 * local header against its record and yields the span of its compressed data. `read_zip_entry`
 * turns that span into content, either the stored bytes themselves or inflated into the caller's
 * vector, and compares the CRC-32. The archive bytes must outlive every record, entry and returned
 * span.
 */
#include "install/zip_reader.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <optional>

#include "base/text.h"

namespace vintrela {

namespace {

constexpr std::uint32_t LOCAL_SIG = 0x04034b50;
constexpr std::uint32_t CENTRAL_SIG = 0x02014b50;
constexpr std::uint32_t END_SIG = 0x06054b50;
constexpr std::uint32_t ZIP64_LOCATOR_SIG = 0x07064b50;
constexpr std::size_t LOCAL_SIZE = 30;
constexpr std::size_t CENTRAL_SIZE = 46;
constexpr std::size_t END_SIZE = 22;
constexpr std::size_t COMMENT_MAX = 65'535;
constexpr std::uint16_t METHOD_STORED = 0;
constexpr std::uint16_t METHOD_DEFLATE = 8;
constexpr std::uint16_t FLAG_ENCRYPTED = 0x0001;
constexpr std::uint16_t FLAG_DESCRIPTOR = 0x0008;  // sizes and CRC-32 follow the data
constexpr std::uint16_t FLAG_STRONG_ENCRYPTION = 0x0040;
// Deflate cannot expand more than this: a 258-byte match costs at least two bits.
constexpr std::uint64_t DEFLATE_RATIO_MAX = 1032;

const char* const BAD_CENTRAL = "Central directory is corrupt";
const char* const ZIP64 = "ZIP64 archives are not supported";
const char* const LARGER = "File is larger than its declared uncompressed size";
const char* const SHORTER = "File is shorter than its declared uncompressed size";
const char* const CORRUPT = "Compressed data is corrupt";

// Converts to any std::expected whose error type is ZipError, so each failure path is one return.
std::unexpected<ZipError> fail(ZipErrc code, std::string detail) {
    return std::unexpected(ZipError{code, std::move(detail)});
}

std::uint16_t le16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
std::uint32_t le32(const std::uint8_t* p) {
    return le16(p) | static_cast<std::uint32_t>(le16(p + 2)) << 16;
}

// An initial value of 0 gives the plain CRC-32 that ZIP records store.
std::uint32_t crc_of(std::span<const std::uint8_t> b) {
    return static_cast<std::uint32_t>(crc32_z(0, b.data(), static_cast<z_size_t>(b.size())));
}

// Extra fields come as a chain of (id, size, data) that fills their length exactly.
bool extra_is_well_formed(const std::uint8_t* p, std::size_t len) {
    // Each field's size at +2 excludes its own 4-byte header; with len 9 and one field of size 4,
    // 1 byte is left over, which is too short for another header and fails the final test.
    while (len >= 4) {
        const std::size_t field = 4 + std::size_t{le16(p + 2)};
        if (field > len) return false;
        p += field;
        len -= field;
    }
    return len == 0;
}

// `ready` records whether inflateInit2 succeeded, so the destructor ends only an initialised
// stream; copying is deleted because two copies would end the same stream.
struct Inflater {
    z_stream z{};
    bool ready = false;
    Inflater() { ready = inflateInit2(&z, -MAX_WBITS) == Z_OK; }  // raw deflate, no header
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;
    ~Inflater() {
        if (ready) inflateEnd(&z);
    }
};

// Inflates `in` into exactly `out`.
std::expected<void, ZipError> inflate_exactly(std::span<const std::uint8_t> in,
                                              std::span<std::uint8_t> out) {
    Inflater inf;
    if (!inf.ready) return fail(ZipErrc::out_of_memory, "Cannot allocate memory");
    z_stream& z = inf.z;
    z.next_in = const_cast<Bytef*>(in.data());
    z.avail_in = static_cast<uInt>(in.size());
    std::uint8_t probe = 0;
    // zlib's inflate rejects a null output pointer, so an empty entry is given the probe with no
    // room.
    z.next_out = out.empty() ? &probe : out.data();
    z.avail_out = static_cast<uInt>(out.size());
    // A single call with all input and all output room; if the output fills before the stream
    // ends, the result is not Z_STREAM_END.
    int r = inflate(&z, Z_FINISH);
    if (r != Z_STREAM_END && z.avail_out == 0 && z.total_out == out.size()) {
        // The buffer is full: one byte more tells a longer content from a finished one.
        z.next_out = &probe;
        z.avail_out = 1;
        r = inflate(&z, Z_FINISH);
        // For example, a declared size of 100 whose data decodes to 101 bytes fills the buffer and
        // then writes the probe. Had the probe stayed unwritten, `r` from this second call goes
        // through the checks below.
        if (z.avail_out == 0) return fail(ZipErrc::larger, LARGER);
    }
    if (r == Z_MEM_ERROR) return fail(ZipErrc::out_of_memory, "Cannot allocate memory");
    if (r != Z_STREAM_END) return fail(ZipErrc::corrupt, CORRUPT);
    // The deflate data ends where the entry's compressed size says.
    if (z.avail_in != 0) return fail(ZipErrc::corrupt, CORRUPT);
    // The stream ended cleanly, but before the declared size was reached.
    if (z.total_out != out.size()) return fail(ZipErrc::shorter, SHORTER);
    return {};
}

}  // namespace

std::expected<ZipArchive, ZipError> open_zip(std::span<const std::uint8_t> bytes) {
    const std::uint8_t* d = bytes.data();
    const std::size_t n = bytes.size();
    // Fewer than 22 bytes cannot hold an end record.
    if (n < END_SIZE) return fail(ZipErrc::not_zip, "Not a zip archive");
    // The end record is the last thing in the archive but its comment, which runs to the end.
    std::size_t end = n;
    const std::size_t lowest = n - END_SIZE > COMMENT_MAX ? n - END_SIZE - COMMENT_MAX : 0;
    for (std::size_t at = n - END_SIZE + 1; at-- > lowest;) {
        if (le32(d + at) == END_SIG && at + END_SIZE + le16(d + at + 20) == n) {
            end = at;
            break;
        }
    }
    if (end == n) return fail(ZipErrc::not_zip, "Not a zip archive");
    const std::uint8_t* e = d + end;
    const std::uint16_t count = le16(e + 10);
    const std::uint32_t cd_size = le32(e + 12);
    const std::uint32_t cd_offset = le32(e + 16);
    // A ZIP64 locator just before the end record is refused even when no field is saturated.
    if (count == 0xFFFF || cd_size == 0xFFFFFFFF || cd_offset == 0xFFFFFFFF ||
        (end >= 20 && le32(e - 20) == ZIP64_LOCATOR_SIG)) {
        return fail(ZipErrc::zip64, ZIP64);
    }
    // This disk's number (+4) and the directory's disk (+6) must be 0, and entries on this disk
    // (+8) must equal the total.
    if (le16(e + 4) != 0 || le16(e + 6) != 0 || le16(e + 8) != count) {
        return fail(ZipErrc::split, "Split archives are not supported");
    }
    // The central directory lies right before the end record.
    if (cd_offset > end || end - cd_offset != cd_size) {
        return fail(ZipErrc::bad_central, BAD_CENTRAL);
    }

    ZipArchive archive;
    archive.bytes = bytes;
    archive.central_offset = cd_offset;
    // Bounded by how many headers `cd_size` can hold, so a false count reserves no more than the
    // directory could contain.
    archive.entries.reserve(std::min<std::size_t>(count, cd_size / CENTRAL_SIZE));
    std::size_t pos = cd_offset;
    for (unsigned i = 0; i < count; ++i) {
        // `pos` never passes `end`, because every step checks that its variable part fits before
        // advancing.
        if (end - pos < CENTRAL_SIZE || le32(d + pos) != CENTRAL_SIG) {
            return fail(ZipErrc::bad_central, BAD_CENTRAL);
        }
        const std::uint8_t* c = d + pos;
        const std::size_t name_len = le16(c + 28);
        // Name, extra and comment lengths sit at +28, +30 and +32; only the extra field's inner
        // structure is checked.
        const std::size_t rest = name_len + le16(c + 30) + le16(c + 32);
        if (end - pos - CENTRAL_SIZE < rest) return fail(ZipErrc::bad_central, BAD_CENTRAL);
        if (!extra_is_well_formed(c + CENTRAL_SIZE + name_len, le16(c + 30))) {
            return fail(ZipErrc::bad_central, BAD_CENTRAL);
        }
        ZipRecord r;
        r.name = std::string_view(reinterpret_cast<const char*>(c + CENTRAL_SIZE), name_len);
        r.flags = le16(c + 8);
        r.method = le16(c + 10);
        r.crc32 = le32(c + 16);
        r.compressed_size = le32(c + 20);
        r.uncompressed_size = le32(c + 24);
        r.local_offset = le32(c + 42);
        // Saturated 32-bit fields mean the real values sit in a ZIP64 extra field.
        if (r.compressed_size == 0xFFFFFFFF || r.uncompressed_size == 0xFFFFFFFF ||
            r.local_offset == 0xFFFFFFFF) {
            return fail(ZipErrc::zip64, ZIP64);
        }
        // The entry's starting disk (+34) must be the first.
        if (le16(c + 34) != 0) return fail(ZipErrc::split, "Split archives are not supported");
        archive.entries.push_back(r);
        pos += CENTRAL_SIZE + rest;
    }
    // The headers must fill the directory exactly; bytes left over are refused.
    if (pos != end) return fail(ZipErrc::bad_central, BAD_CENTRAL);
    return archive;
}

std::expected<ZipEntry, ZipError> open_zip_entry(const ZipArchive& archive, std::size_t index) {
    if (index >= archive.entries.size()) return fail(ZipErrc::no_entry, "No such entry");
    const ZipRecord& r = archive.entries[index];
    // Bit 0 is traditional encryption and bit 6 strong encryption.
    if (r.flags & (FLAG_ENCRYPTED | FLAG_STRONG_ENCRYPTION)) {
        return fail(ZipErrc::encrypted, "Encrypted entries are not supported");
    }
    if (r.method != METHOD_STORED && r.method != METHOD_DEFLATE) {
        return fail(ZipErrc::unsupported_method,
                    fill("Compression method {} is not supported", {std::to_string(r.method)}));
    }
    // Entries lie before the central directory, each behind its local header.
    const std::uint8_t* d = archive.bytes.data();
    const std::size_t limit = archive.central_offset;
    const std::size_t at = r.local_offset;
    const std::string bad_local = "Local header does not match the central directory";
    // Entry data must lie before the central directory; `at > limit` is tested first so `limit -
    // at` cannot wrap.
    if (at > limit || limit - at < LOCAL_SIZE || le32(d + at) != LOCAL_SIG) {
        return fail(ZipErrc::bad_local, bad_local);
    }
    const std::uint8_t* l = d + at;
    const std::size_t name_len = le16(l + 26);
    // The local header's own name and extra lengths are used, since its extra field may differ in
    // length from the central one.
    const std::size_t start = at + LOCAL_SIZE + name_len + le16(l + 28);
    if (start > limit || limit - start < r.compressed_size)
        return fail(ZipErrc::bad_local, bad_local);
    const std::string_view name(reinterpret_cast<const char*>(l + LOCAL_SIZE), name_len);
    const std::uint16_t flags = le16(l + 6);
    // The local name must match the central name byte for byte, and the method must be the same.
    if (name != r.name || le16(l + 8) != r.method ||
        !extra_is_well_formed(l + LOCAL_SIZE + name_len, le16(l + 28)) ||
        (flags & (FLAG_ENCRYPTED | FLAG_STRONG_ENCRYPTION)) != 0) {
        return fail(ZipErrc::bad_local, bad_local);
    }
    // With a data descriptor the local header may leave the CRC-32 and the sizes zero.
    const auto agrees = [&](std::uint32_t local, std::uint32_t central) {
        // The descriptor bit is taken from the local header's flags, not from the central record.
        return local == central || ((flags & FLAG_DESCRIPTOR) && local == 0);
    };
    if (!agrees(le32(l + 14), r.crc32) || !agrees(le32(l + 18), r.compressed_size) ||
        !agrees(le32(l + 22), r.uncompressed_size)) {
        return fail(ZipErrc::bad_local, bad_local);
    }
    // The record is stored with a span of exactly `compressed_size` bytes, which was checked above
    // to lie before the directory.
    return ZipEntry{r, archive.bytes.subspan(start, r.compressed_size)};
}

std::expected<std::span<const std::uint8_t>, ZipError> read_zip_entry(
    const ZipEntry& entry, std::vector<std::uint8_t>& inflated) {
    const ZipRecord& r = entry.record;
    std::span<const std::uint8_t> content;
    if (r.method == METHOD_STORED) {
        // Stored data must be exactly its declared size: 10 bytes declared as 12 is reported as
        // shorter.
        if (r.compressed_size > r.uncompressed_size) return fail(ZipErrc::larger, LARGER);
        if (r.compressed_size < r.uncompressed_size) return fail(ZipErrc::shorter, SHORTER);
        content = entry.data;
    } else if (r.method == METHOD_DEFLATE) {
        // A size that the data cannot reach is refused before it is allocated.
        if (r.uncompressed_size > entry.data.size() * DEFLATE_RATIO_MAX + 64) {
            return fail(ZipErrc::shorter, SHORTER);
        }
        // The returned span views `inflated`, so it stays valid only until the caller changes that
        // vector.
        inflated.resize(r.uncompressed_size);
        if (auto done = inflate_exactly(entry.data, inflated); !done)
            return std::unexpected(done.error());
        content = inflated;
    } else {
        return fail(ZipErrc::unsupported_method,
                    fill("Compression method {} is not supported", {std::to_string(r.method)}));
    }
    // The CRC-32 is checked on the content, whichever way it was obtained.
    if (crc_of(content) != r.crc32) return fail(ZipErrc::bad_checksum, "Invalid checksum");
    return content;
}

}  // namespace vintrela
