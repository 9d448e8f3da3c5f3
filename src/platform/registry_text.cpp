/*
 * Converts between UTF-8 text and the UTF-16LE bytes of registry text values. reg_sz_bytes writes
 * each unit low byte first and adds a two-byte NUL; reg_value_text reverses this for the text
 * types only.
 */
#include "platform/registry_text.h"

#include "base/text.h"

namespace vintrela::platform {

std::vector<std::uint8_t> reg_sz_bytes(std::string_view text) {
    const std::u16string units = utf8_to_utf16(text);
    std::vector<std::uint8_t> data;
    data.reserve(units.size() * 2 + 2);
    for (char16_t u : units) {
        data.push_back(static_cast<std::uint8_t>(u & 0xFF));
        data.push_back(static_cast<std::uint8_t>(u >> 8));
    }
    // For example, "A" becomes 41 00 00 00.
    data.push_back(0);
    data.push_back(0);
    return data;
}

std::optional<std::string> reg_value_text(const RegValue& value) {
    const std::uint32_t type = value.type;
    if (type != REG_TYPE_SZ && type != REG_TYPE_EXPAND_SZ && type != REG_TYPE_MULTI_SZ) {
        return std::nullopt;
    }
    // An odd last byte is no whole UTF-16 unit and is left out.
    std::u16string units;
    units.reserve(value.data.size() / 2);
    // With 5 bytes only the pairs at 0 and 2 are read, so byte 4 is dropped.
    for (std::size_t i = 0; i + 1 < value.data.size(); i += 2) {
        units += static_cast<char16_t>(value.data[i] | value.data[i + 1] << 8);
    }
    while (!units.empty() && units.back() == u'\0') units.pop_back();
    // For example, the units "a\0b" left after the trailing NULs are stripped come out as "a\nb".
    if (type == REG_TYPE_MULTI_SZ) {
        for (char16_t& u : units) {
            if (u == u'\0') u = u'\n';
        }
    }
    return utf16_to_utf8(units);
}

}  // namespace vintrela::platform
