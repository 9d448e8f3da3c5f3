#pragma once
// Text in registry values, as Windows stores it: REG_SZ and REG_EXPAND_SZ are UTF-16LE ending in
// one NUL, REG_MULTI_SZ is a list of such strings with one more NUL at its end. Both builds and
// every writer of text values use these two calls, so that the bytes are made in one place.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry.h"

namespace vintrela::platform {

// The bytes of a REG_SZ value holding `text` (UTF-8; an invalid sequence becomes U+FFFD): its
// UTF-16LE units, then one NUL unit.
std::vector<std::uint8_t> reg_sz_bytes(std::string_view text);

// A text value as UTF-8 (REG_SZ, REG_EXPAND_SZ unexpanded, REG_MULTI_SZ with its strings joined
// by line feeds), its trailing NULs dropped and an odd last byte left out; nothing for a value of
// another type.
std::optional<std::string> reg_value_text(const RegValue& value);

}  // namespace vintrela::platform
