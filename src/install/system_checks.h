#pragma once
// What the setup asks of the machine before it has a window.
#include <string>

namespace vintrela {

// True when one of the runtime's EdgeUpdate client keys holds a real version in "pv".
bool webview2_runtime_present();

// The interface language: "ru", "uk", "be", "de", "es", "pt" or "en". Asked anew at every call.
std::string ui_language();

}  // namespace vintrela
