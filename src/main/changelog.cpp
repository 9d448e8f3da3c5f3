#include "main/changelog.h"

#include <cstddef>
#include <cstdint>

// Bounds of the embedded release notes (the assembler file of the payload build).
extern "C" const char vintrela_changelog_start[];
extern "C" const char vintrela_changelog_end[];

namespace vintrela {

const std::string_view CHANGELOG(vintrela_changelog_start,
                                 static_cast<std::size_t>(vintrela_changelog_end -
                                                          vintrela_changelog_start));

namespace {

constexpr std::size_t MAX_RELEASES = 3;

// The characters with the Unicode White_Space property.
bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// The code point of the well-formed UTF-8 sequence that fills `s` exactly, or none (as
// U+FFFF, which is no white space) for anything else.
char32_t decode_exact(std::string_view s) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(s[i]); };
    if (s.size() == 1 && byte(0) < 0x80) return byte(0);
    std::size_t len = 0;
    char32_t c = 0;
    if ((byte(0) & 0xE0) == 0xC0) {
        len = 2, c = byte(0) & 0x1F;
    } else if ((byte(0) & 0xF0) == 0xE0) {
        len = 3, c = byte(0) & 0x0F;
    } else {
        return 0xFFFF;  // every white-space character takes at most three bytes
    }
    if (s.size() != len) return 0xFFFF;
    for (std::size_t i = 1; i < len; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return 0xFFFF;
        c = (c << 6) | (byte(i) & 0x3F);
    }
    // Overlong forms are not the character they spell.
    if ((len == 2 && c < 0x80) || (len == 3 && c < 0x800)) return 0xFFFF;
    return c;
}

// The byte length of the white-space character at the start (or the end) of `s`, 0 when none.
std::size_t white_space_prefix(std::string_view s) {
    for (std::size_t len = 1; len <= 3 && len <= s.size(); ++len) {
        if (is_white_space(decode_exact(s.substr(0, len)))) return len;
    }
    return 0;
}

std::size_t white_space_suffix(std::string_view s) {
    for (std::size_t len = 1; len <= 3 && len <= s.size(); ++len) {
        if (is_white_space(decode_exact(s.substr(s.size() - len)))) return len;
    }
    return 0;
}

std::string_view trim(std::string_view s) {
    while (std::size_t n = white_space_prefix(s)) s.remove_prefix(n);
    while (std::size_t n = white_space_suffix(s)) s.remove_suffix(n);
    return s;
}

}  // namespace

std::vector<ChangelogEntry> parse_changelog(std::string_view text) {
    std::vector<ChangelogEntry> releases;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);

        line = trim(line);
        if (line.starts_with("## ")) {
            releases.push_back({std::string(trim(line.substr(3))), {}});
        } else if (line.starts_with("- ") && !releases.empty()) {
            releases.back().items.emplace_back(trim(line.substr(2)));
        }
    }
    std::erase_if(releases, [](const ChangelogEntry& r) { return r.items.empty(); });
    if (releases.size() > MAX_RELEASES) releases.resize(MAX_RELEASES);
    return releases;
}

}  // namespace vintrela
