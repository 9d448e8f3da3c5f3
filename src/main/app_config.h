#pragma once
// The application's configuration as the shell receives it: names, version, the content
// security policy, the package information, the one capability and the default icon.
#include <optional>
#include <string_view>

#include "shell/shell.h"

namespace vintrela {

// The configured policy. The shell adds script-src (its own origin and the two script hashes)
// when it serves HTML; the bridge uses no URL endpoint, so nothing may be fetched.
inline constexpr std::string_view CONTENT_SECURITY_POLICY =
    "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
    "font-src 'self'; connect-src 'none'";

// The label of the one window, to which the capability is granted.
inline constexpr std::string_view MAIN_WINDOW_LABEL = "main";

// A semantic version "MAJOR.MINOR.PATCH[-PRE][+BUILD]" (numbers without leading zeros,
// identifiers of [0-9A-Za-z-], numeric pre-release identifiers without leading zeros);
// nothing when the text is not one.
std::optional<shell::SemVer> parse_semver(std::string_view text);

// Takes the page over and builds everything else from constants; loads the default icon. A
// version text that is not a semantic version ends the program at once.
shell::AppContext build_app_context(shell::AssetStore assets);

}  // namespace vintrela
