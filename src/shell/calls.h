#pragma once
// Answering one call from a page, the same in every backend: the message is read, the caller
// checked, an operation run through the table or a command handed to the program's handler.
// The backend passes the message text and what it knows of the calling window, and sends the
// answer back on its channel.
#include <functional>
#include <string_view>

#include "shell/app_parts.h"
#include "shell/operations.h"
#include "shell/shell.h"

namespace vintrela::shell {

// The calling window, as the backend knows it (not as the page says).
struct CallingWindow {
    WindowRef ref;
    bool gone = false;         // the system has let go of it
    bool local_page = false;   // its page is under the asset origin
    const WindowHooks* hooks;  // what operations may ask of it
};

// The application's side of a call, held by the backend.
struct CallScope {
    const AppContext& context;
    AppBuilder::Parts& parts;  // the command handler and the state store
    const AppHandle& app;
    std::function<void(int code)> exit;  // leaves the loop now, on the UI thread
};

// Answers `message` through `respond`, exactly once, now or (for a command) whenever the
// program answers; a command that throws is rejected. UI thread only.
void answer_call(const CallScope& scope, const CallingWindow& window, std::string_view message,
                 const Invoke::Responder& respond);

}  // namespace vintrela::shell
