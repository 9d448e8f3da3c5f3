/*
 * Builds raw registry value bytes the way the tests compare them, and reads keys back through the
 * platform registry calls. Any failure to open or list a key becomes an empty or false answer.
 */
#include "support/registry_view.h"

#include "base/text.h"

namespace vintrela::test {

// Each UTF-16 unit goes low byte first. For example, "A" gives 41 00 and then the terminating unit
// 00 00, four bytes in all.
std::vector<std::uint8_t> sz_bytes(const std::string& text) {
    std::vector<std::uint8_t> out;
    for (char16_t u : utf8_to_utf16(text)) {
        out.push_back(static_cast<std::uint8_t>(u & 0xFF));
        out.push_back(static_cast<std::uint8_t>(u >> 8));
    }
    out.push_back(0);
    out.push_back(0);
    return out;
}

// Little-endian: 1 gives {1, 0, 0, 0} and 0x0102 gives {2, 1, 0, 0}.
std::vector<std::uint8_t> dword_bytes(std::uint32_t v) {
    return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
            static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
}

std::vector<std::pair<std::string, platform::RegValue>> key_values(platform::Hive hive,
                                                                   const std::string& path,
                                                                   platform::RegView view) {
    auto key = platform::reg_open_key(hive, path, view);
    // A key that does not open and a key whose values cannot be listed both give an empty vector,
    // so callers cannot tell them apart.
    if (!key) return {};
    auto values = platform::reg_enum_values(*key);
    if (!values) return {};
    return *values;
}

bool key_exists(platform::Hive hive, const std::string& path, platform::RegView view) {
    return platform::reg_open_key(hive, path, view).has_value();
}

}  // namespace vintrela::test
