#include <cstdint>

#include "install/system_checks.h"
#include "platform/ui_locale.h"

namespace vintrela {

namespace {
constexpr int kGeoBelarus = 29;
}

std::string ui_language() {
    // Asked anew every time: nothing here is cached.
    const std::uint16_t primary = platform::user_ui_language() & 0x3FF;
    switch (primary) {
        case 0x07:
            return "de";
        case 0x0A:
            return "es";
        case 0x16:
            return "pt";
        case 0x19:
            // Russian is the interface of many Belarusian users; their nation tells them apart.
            return platform::user_geo_nation() == kGeoBelarus ? "be" : "ru";
        case 0x22:
            return "uk";
        case 0x23:
            return "be";
        default:
            return "en";
    }
}

}  // namespace vintrela
