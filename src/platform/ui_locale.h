#pragma once
// The user's interface language and nation, as Windows numbers them.
#include <cstdint>

namespace vintrela::platform {

// GetUserDefaultUILanguage: the language id (primary language in the low 10 bits). On the host
// it comes from LANGUAGE, LC_ALL, LC_MESSAGES, LANG (de_AT gives 0x0C07).
std::uint16_t user_ui_language();

// GetUserGeoID(GEOCLASS_NATION). On the host it comes from the locale's territory (BY gives 29).
int user_geo_nation();

}  // namespace vintrela::platform
