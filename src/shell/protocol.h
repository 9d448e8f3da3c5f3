#pragma once
// The bridge's messages, the same for every backend. A call from the page is one JSON text,
// {"kind": "command" | "operation", "name": ..., "args": ...}; its answer is a text, "o" and the
// JSON value, or "e" and the error text that rejects the call; an event reaches the page as a
// script that calls the bridge's dispatch function. Plain functions, testable without a window.
#include <expected>
#include <string>
#include <string_view>

#include "shell/shell.h"

namespace vintrela::shell {

// The name of the page's script-message channel (`window.webkit.messageHandlers.vintrela`).
inline constexpr std::string_view BRIDGE_CHANNEL = "vintrela";

// One call as the page sent it.
struct Call {
    enum class Kind { command, operation };
    Kind kind = Kind::command;
    std::string name;
    std::string args_json;  // the "args" member as JSON text; "{}" when the message has none
};

// The call in `message`. Error: "not a call of the bridge" for anything but a JSON object with a
// known kind and a name, both strings.
std::expected<Call, std::string> parse_call(std::string_view message);

// The reply text for the page's bridge.
std::string encode_answer(const Invoke::Answer& answer);

// The reply to a call that was dropped without an answer, so that the page's promise settles.
std::string dropped_call_answer();

// A script that hands `event` with the JSON text `payload` to the page's listeners. Both go in
// as string literals with every character beyond ASCII escaped, so that no text can end them.
std::string event_script(std::string_view event, std::string_view payload);

}  // namespace vintrela::shell
