#pragma once
// The one way the program writes JSON text: for its page, its bridge and the stand-in registry.
// A template over the JSON type, so that this layer needs nothing but the header of whoever
// calls it.
#include <string>

namespace vintrela {

// Compact by default (`indent` -1), else one line per member indented by `indent` blanks; every
// character beyond the escapes is written as UTF-8. Text that is not valid UTF-8 is written with
// U+FFFD in place of the bad bytes, so that writing never throws.
template <typename Json>
std::string json_text(const Json& value, int indent = -1) {
    return value.dump(indent, ' ', false, Json::error_handler_t::replace);
}

// Compact and plain ASCII: every character beyond it as a \u escape (U+2028 and U+2029 among
// them, which older script engines take for line ends), for JSON that goes into a script's text.
template <typename Json>
std::string json_ascii_text(const Json& value) {
    return value.dump(-1, ' ', true, Json::error_handler_t::replace);
}

}  // namespace vintrela
