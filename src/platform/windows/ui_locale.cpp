/*
 * Reports the user's interface language ID and the GEOID of the user's nation, as the system gives
 * them.
 */
#include "platform/ui_locale.h"

#include "platform/windows/wide.h"

namespace vintrela::platform {

std::uint16_t user_ui_language() {
    return GetUserDefaultUILanguage();
}

int user_geo_nation() {
    return static_cast<int>(GetUserGeoID(GEOCLASS_NATION));
}

}  // namespace vintrela::platform
