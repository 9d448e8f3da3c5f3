#pragma once
// Small text helpers shared by the engine, the platform layer and the application. They sit
// below all three and depend on nothing but the standard library.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace vintrela {

// Fills the "{}" slots of `tmpl` with `args` in order (g++ 12 has no <format>). Slots without
// an argument stay as they are; extra arguments are dropped.
std::string fill(std::string_view tmpl, std::initializer_list<std::string_view> args);

// Folds A-Z to a-z and leaves every other byte alone.
std::string ascii_lower(std::string_view s);

// Equal when the two texts differ only in the letter case of A-Z.
bool ascii_iequals(std::string_view a, std::string_view b);

// Valid UTF-8 of `bytes`: every invalid sequence becomes U+FFFD.
std::string sanitize_utf8(std::string_view bytes);

// UTF-8 (invalid sequences read as U+FFFD) to UTF-16 code units.
std::u16string utf8_to_utf16(std::string_view s);

// UTF-16 code units to UTF-8; unpaired surrogates become U+FFFD.
std::string utf16_to_utf8(std::u16string_view s);

}  // namespace vintrela
