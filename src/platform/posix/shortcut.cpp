#include "platform/shortcut.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "platform/files.h"
#include "platform/path_text.h"

// The stand-in machine writes shell links itself, in the documented binary layout of a Windows
// ".lnk" file: the 76-byte header, a LinkInfo block that carries the target as the local base
// path, the Unicode string data (description, working folder, icon location) and the terminal
// block. Host paths go in as their display text (UTF-8 made valid, then UTF-16), unchanged
// otherwise: "/games/Vintrela/Vintrela.exe" is stored as exactly that text.

namespace vintrela::platform {
namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t HAS_LINK_INFO = 0x00000002;
constexpr std::uint32_t HAS_NAME = 0x00000004;
constexpr std::uint32_t HAS_WORKING_DIR = 0x00000010;
constexpr std::uint32_t HAS_ICON_LOCATION = 0x00000040;
constexpr std::uint32_t IS_UNICODE = 0x00000080;

constexpr std::uint32_t FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr std::uint32_t FILE_ATTRIBUTE_ARCHIVE = 0x20;
constexpr std::uint32_t SW_SHOWNORMAL = 1;
constexpr std::uint32_t DRIVE_FIXED = 3;
constexpr std::uint32_t VOLUME_ID_AND_LOCAL_BASE_PATH = 0x1;

constexpr std::uint32_t E_FAIL = 0x80004005;
constexpr std::uint32_t E_INVALIDARG = 0x80070057;

// 00021401-0000-0000-C000-000000000046 in its stored byte order.
constexpr std::uint8_t LINK_CLSID[16] = {0x01, 0x14, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                         0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};

struct Bytes {
    std::vector<std::uint8_t> data;

    void u16(std::uint16_t v) {
        data.push_back(static_cast<std::uint8_t>(v));
        data.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    void u32(std::uint32_t v) {
        u16(static_cast<std::uint16_t>(v));
        u16(static_cast<std::uint16_t>(v >> 16));
    }
    void u64(std::uint64_t v) {
        u32(static_cast<std::uint32_t>(v));
        u32(static_cast<std::uint32_t>(v >> 32));
    }
    void raw(const std::uint8_t* p, std::size_t n) { data.insert(data.end(), p, p + n); }
    void put_u32_at(std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) data[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
    std::uint32_t size() const { return static_cast<std::uint32_t>(data.size()); }
};

// The shell's error form: message, a blank, the HRESULT in hex.
std::string hresult_text(std::string_view message, std::uint32_t hr) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08X", hr);
    if (message.empty()) return hex;
    return fill("{} ({})", {message, hex});
}

// Host errno to the HRESULT that Windows reports for the same situation: FACILITY_WIN32
// (0x80070000) with ERROR_PATH_NOT_FOUND (3) for a missing folder, ERROR_ACCESS_DENIED (5),
// ERROR_DISK_FULL (112); anything else is E_FAIL. The message is the host's own (strerror).
std::string errno_text(int err) {
    std::uint32_t hr = E_FAIL;
    switch (err) {
        case ENOENT:
        case ENOTDIR:
            hr = 0x80070000u | 3;
            break;
        case EACCES:
        case EPERM:
            hr = 0x80070000u | 5;
            break;
        case ENOSPC:
            hr = 0x80070000u | 112;
            break;
        default:
            break;
    }
    return hresult_text(std::strerror(err), hr);
}

// Seconds since 1970 to a FILETIME (100 ns ticks since 1601).
std::uint64_t filetime(const struct timespec& t) {
    constexpr std::uint64_t EPOCH_DIFF = 11644473600ull;
    if (t.tv_sec < 0) return 0;
    return (static_cast<std::uint64_t>(t.tv_sec) + EPOCH_DIFF) * 10000000ull +
           static_cast<std::uint64_t>(t.tv_nsec) / 100;
}

// The ANSI copy of a path that LinkInfo also carries: ASCII as is, anything else as "?", as a
// code page without the character would show it. The Unicode copy beside it is exact.
std::string ansi_of(std::u16string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char16_t c : s) {
        // A surrogate pair is one character and gets one "?".
        if (c >= 0xDC00 && c <= 0xDFFF) continue;
        out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    }
    return out;
}

void put_utf16z(Bytes& b, std::u16string_view s) {
    for (char16_t c : s) b.u16(static_cast<std::uint16_t>(c));
    b.u16(0);
}

// LinkInfo with a VolumeID (a fixed drive without label) and the target as LocalBasePath, in
// the ANSI and the Unicode form; the common path suffix is empty.
void put_link_info(Bytes& b, std::u16string_view target) {
    const std::size_t start = b.data.size();
    constexpr std::uint32_t HEADER_SIZE = 0x24;  // with the Unicode offsets
    b.u32(0);                                    // LinkInfoSize, patched below
    b.u32(HEADER_SIZE);
    b.u32(VOLUME_ID_AND_LOCAL_BASE_PATH);
    const std::size_t offsets = b.data.size();
    for (int i = 0; i < 6; ++i) b.u32(0);  // the six offsets, patched below
    auto here = [&] { return static_cast<std::uint32_t>(b.data.size() - start); };

    const std::uint32_t volume_id = here();
    b.u32(0x11);  // VolumeIDSize: 16 bytes of fields and the empty label
    b.u32(DRIVE_FIXED);
    b.u32(0);     // serial number
    b.u32(0x10);  // VolumeLabelOffset
    b.data.push_back(0);

    const std::uint32_t base_path = here();
    const std::string ansi = ansi_of(target);
    b.raw(reinterpret_cast<const std::uint8_t*>(ansi.c_str()), ansi.size() + 1);
    const std::uint32_t suffix = here();
    b.data.push_back(0);
    const std::uint32_t base_path_unicode = here();
    put_utf16z(b, target);
    const std::uint32_t suffix_unicode = here();
    b.u16(0);

    b.put_u32_at(start, here());
    b.put_u32_at(offsets + 0, volume_id);
    b.put_u32_at(offsets + 4, base_path);
    b.put_u32_at(offsets + 8, 0);  // no network link
    b.put_u32_at(offsets + 12, suffix);
    b.put_u32_at(offsets + 16, base_path_unicode);
    b.put_u32_at(offsets + 20, suffix_unicode);
}

bool put_string_data(Bytes& b, std::u16string_view s) {
    if (s.size() > 0xFFFF) return false;
    b.u16(static_cast<std::uint16_t>(s.size()));
    for (char16_t c : s) b.u16(static_cast<std::uint16_t>(c));
    return true;
}

std::u16string wide(const fs::path& p) {
    return utf8_to_utf16(display_path(p));
}

}  // namespace

std::expected<void, std::string> save_shell_link(const fs::path& lnk, const ShellLink& link) {
    const std::u16string target = wide(link.target);
    const std::u16string working = wide(link.working_folder);
    const std::u16string icon = wide(link.icon);
    const std::u16string description = utf8_to_utf16(link.description);

    std::uint32_t flags = IS_UNICODE;
    if (!target.empty()) flags |= HAS_LINK_INFO;
    if (!description.empty()) flags |= HAS_NAME;
    if (!working.empty()) flags |= HAS_WORKING_DIR;
    if (!icon.empty()) flags |= HAS_ICON_LOCATION;

    // Like the shell, take the target's attributes, times and size when it exists.
    std::uint32_t attributes = 0;
    std::uint64_t write_time = 0;
    std::uint64_t access_time = 0;
    std::uint32_t file_size = 0;
    struct stat st {};
    if (!link.target.empty() && ::stat(link.target.c_str(), &st) == 0) {
        attributes = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
        write_time = filetime(st.st_mtim);
        access_time = filetime(st.st_atim);
        if (!S_ISDIR(st.st_mode)) file_size = static_cast<std::uint32_t>(st.st_size);
    }

    Bytes b;
    b.u32(0x4C);
    b.raw(LINK_CLSID, sizeof LINK_CLSID);
    b.u32(flags);
    b.u32(attributes);
    b.u64(write_time);  // creation: the host keeps no birth time we could rely on
    b.u64(access_time);
    b.u64(write_time);
    b.u32(file_size);
    b.u32(0);  // icon index
    b.u32(SW_SHOWNORMAL);
    b.u16(0);  // hot key
    b.u16(0);
    b.u32(0);
    b.u32(0);

    if (flags & HAS_LINK_INFO) put_link_info(b, target);
    bool fits = true;
    if (flags & HAS_NAME) fits = fits && put_string_data(b, description);
    if (flags & HAS_WORKING_DIR) fits = fits && put_string_data(b, working);
    if (flags & HAS_ICON_LOCATION) fits = fits && put_string_data(b, icon);
    if (!fits) return std::unexpected(hresult_text("The parameter is incorrect.", E_INVALIDARG));
    b.u32(0);  // terminal block

    // A temporary file beside the link, renamed over it: a failed save leaves nothing behind
    // and an existing link (or a file-system link standing at its name) is replaced whole.
    const auto saved = replace_file(lnk, std::as_bytes(std::span(b.data.data(), b.data.size())));
    if (!saved) return std::unexpected(errno_text(saved.error().code));
    return {};
}

}  // namespace vintrela::platform
