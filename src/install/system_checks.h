#pragma once
// What the setup asks of the machine and the user before it has a window.
#include <string>
#include <string_view>

namespace vintrela {

inline constexpr std::string_view WEBVIEW2_RUNTIME_GUID = "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

// True when one of the runtime's EdgeUpdate client keys holds a real version in "pv".
bool webview2_runtime_present();

// The interface language: "ru", "uk", "be", "de", "es", "pt" or "en". Asked anew at every call.
std::string ui_language();

// Shows the Russian text for "ru", "uk" and "be", else the English one; true only for Yes.
bool message_box(std::string_view russian, std::string_view english, bool question);

}  // namespace vintrela
