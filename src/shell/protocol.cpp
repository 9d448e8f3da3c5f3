// The bridge's messages: reading a call, writing its answer and an event.
#include "shell/protocol.h"

#include <nlohmann/json.hpp>

#include "base/json_text.h"

namespace vintrela::shell {

namespace {

using json = nlohmann::json;

// Turns bridge messages into Call records, and answers and events back into text. parse_call
// accepts only a JSON object whose kind and name are strings, and keeps args as JSON text.
// encode_answer puts "o" or "e" before the text. event_script embeds the event name and payload as
// ASCII string literals.
const std::string NOT_A_CALL = "not a call of the bridge";

// The string member `key`, or nothing.
const std::string* string_member(const json& message, const char* key) {
    const auto it = message.find(key);
    // The pointer aims into `message`, so it is valid only while that value lives; parse_call
    // copies the name it needs.
    return it != message.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
}

// A script's string literal of `text`: JSON's, in plain ASCII.
std::string literal(std::string_view text) {
    return json_ascii_text(json(std::string(text)));
}

}  // namespace

std::expected<Call, std::string> parse_call(std::string_view message) {
    const json parsed = json::parse(message, nullptr, false);
    if (!parsed.is_object()) return std::unexpected(NOT_A_CALL);
    const std::string* kind = string_member(parsed, "kind");
    const std::string* name = string_member(parsed, "name");
    if (!kind || !name || (*kind != "command" && *kind != "operation"))
        return std::unexpected(NOT_A_CALL);
    Call call;
    call.kind = *kind == "command" ? Call::Kind::command : Call::Kind::operation;
    call.name = *name;
    const auto args = parsed.find("args");
    // Any args value is kept as text: args of 5 give "5", which Invoke then reads as an object
    // without keys.
    call.args_json = args != parsed.end() ? json_text(*args) : "{}";
    return call;
}

std::string encode_answer(const Invoke::Answer& answer) {
    return answer ? "o" + *answer : "e" + answer.error();
}

std::string dropped_call_answer() {
    return encode_answer(Invoke::Answer(std::unexpect, "the call was dropped without an answer"));
}

std::string event_script(std::string_view event, std::string_view payload) {
    return "window.__vintrelaDispatch(" + literal(event) + ", " + literal(payload) + ");";
}

}  // namespace vintrela::shell
