#pragma once
// The JSON text that the program sends to its page.
#include <nlohmann/json.hpp>
#include <string>

namespace vintrela {

// Compact, with every character beyond the escapes written as UTF-8. Text that is not valid
// UTF-8 is written with U+FFFD in place of the bad bytes, so that writing never throws.
template <typename Json>
std::string json_text(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace vintrela
