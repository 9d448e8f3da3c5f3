/*
 * Turns a row's description into a test name; for example, "a, b!" gives "a_b".
 */
#include "support/case_name.h"

namespace vintrela::test {

std::string case_name(std::size_t index, std::string_view text) {
    std::string name;
    bool gap = false;
    for (const char c : text) {
        const bool keep =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!keep) {
            // Set only once a character has been kept, so leading and trailing runs add no
            // underscore.
            gap = !name.empty();
            continue;
        }
        if (gap) name += '_';
        gap = false;
        name += c;
    }
    return name.empty() ? "case" + std::to_string(index) : name;
}

}  // namespace vintrela::test
