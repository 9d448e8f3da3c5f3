#pragma once
// Fetching the WebView2 runtime when the setup window would need it and it is missing.

namespace vintrela {

// True (go on) when the runtime is present, or was missing and the user agreed to fetch it and
// its bootstrapper installed it. False (stop: the program ends with 0 and no window) when the
// user declined or a step failed; each failure has been told in a message box.
bool ensure_webview2();

}  // namespace vintrela
