/*
 * Finds the end-of-central-directory record by scanning back from the end of `zip`, follows the
 * ZIP64 locator when the entry count or directory offset is saturated, then walks the central
 * directory's 46-byte headers and collects each name as a view into `zip`. Every doubt ends in an
 * empty vector.
 */
#include "install/zip_directory.h"

namespace vintrela {

namespace {

std::uint16_t le16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
std::uint32_t le32(const std::uint8_t* p) {
    return le16(p) | static_cast<std::uint32_t>(le16(p + 2)) << 16;
}
std::uint64_t le64(const std::uint8_t* p) {
    return le32(p) | static_cast<std::uint64_t>(le32(p + 4)) << 32;
}

}  // namespace

std::vector<std::string_view> raw_entry_names(std::span<const std::uint8_t> zip,
                                              std::uint64_t expected) {
    const std::uint8_t* d = zip.data();
    const std::size_t n = zip.size();
    if (n < 22) return {};
    std::size_t eocd = n;
    // The end record is 22 bytes plus a comment of at most 65535 bytes, so no candidate lies
    // further back; for a 100-byte file the search reaches offset 0.
    const std::size_t lowest = n - 22 > 65'535 ? n - 22 - 65'535 : 0;
    for (std::size_t at = n - 22 + 1; at-- > lowest;) {
        // A signature counts only if its comment length (at +20) reaches exactly the file's end,
        // so the same four bytes inside a comment are passed over.
        if (le32(d + at) == 0x06054b50 && at + 22 + le16(d + at + 20) == n) {
            eocd = at;
            break;
        }
    }
    if (eocd == n) return {};
    std::uint64_t count = le16(d + eocd + 10);
    std::uint64_t offset = le32(d + eocd + 16);
    // Saturated values live in the ZIP64 end record; its locator sits 20 bytes before the end
    // record and holds that record's offset at +8.
    if (count == 0xFFFF || offset == 0xFFFFFFFF) {
        if (eocd < 20 || le32(d + eocd - 20) != 0x07064b50) return {};
        const std::uint64_t z64 = le64(d + eocd - 20 + 8);
        // 56 bytes must remain, as the offset is read as 8 bytes at +48.
        if (z64 > n || n - z64 < 56 || le32(d + z64) != 0x06064b50) return {};
        count = le64(d + z64 + 32);
        offset = le64(d + z64 + 48);
    }
    if (count != expected) return {};
    std::vector<std::string_view> names;
    names.reserve(count);
    for (std::uint64_t i = 0; i < count; ++i) {
        if (offset > n || n - offset < 46 || le32(d + offset) != 0x02014b50) return {};
        const std::size_t name_len = le16(d + offset + 28);
        const std::size_t rest = name_len + le16(d + offset + 30) + le16(d + offset + 32);
        // Cannot wrap: the check above left at least 46 bytes after `offset`.
        if (n - offset - 46 < rest) return {};
        names.emplace_back(reinterpret_cast<const char*>(d + offset + 46), name_len);
        offset += 46 + rest;
    }
    return names;
}

}  // namespace vintrela
