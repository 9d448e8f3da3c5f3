// The operation table.
#include "shell/operations.h"

#include <array>
#include <nlohmann/json.hpp>
#include <optional>

#include "base/json_text.h"
#include "base/text.h"

namespace vintrela::shell {

using json = nlohmann::json;

// Keeps the shell's operations in one constant table of name, default-set flag and function, and
// runs a call by name. run_operation finds the row, parses the call's arguments once into an
// OperationArgs, and hands them with the call to the row's function. Each function reads arguments
// through number and text and refuses through needs. Otherwise it acts through the window hooks,
// the config, the app handle or the exit function, and answers with JSON text. Ten rows are in the
// default set: the three app queries, the five window queries, event:listen and event:emit.
struct OperationArgs {
    json object;
    std::string_view name;

    // A number within a window's reach, as an int.
    std::optional<int> number(const char* key) const {
        if (!object.is_object() || !object.contains(key) || !object[key].is_number())
            return std::nullopt;
        const double v = object[key].get<double>();
        // NaN fails this check too, because every comparison with it is false. The cast then
        // truncates toward zero, so 2.9 becomes 2 and -0.5 becomes 0; 1e5 itself is refused.
        if (!(v > -1e5 && v < 1e5)) return std::nullopt;
        return static_cast<int>(v);
    }
    std::optional<std::string> text(const char* key) const {
        if (!object.is_object() || !object.contains(key) || !object[key].is_string())
            return std::nullopt;
        return object[key].get<std::string>();
    }
    Invoke::Answer needs(const char* what) const {
        // The name is the table row's, so a refusal reads like "window:set_title needs a title".
        return Invoke::Answer(std::unexpect, fill("{} needs {}", {name, what}));
    }
};

namespace {

using Args = OperationArgs;
using Answer = Invoke::Answer;

// Every row that only acts answers with this JSON text null, which the bridge sends as "onull".
const Answer DONE("null");

Answer string_answer(const std::string& s) {
    // The value goes through a JSON string, so the page gets a quoted, escaped JSON string and not
    // the raw text.
    return json_text(json(s));
}
Answer flag_answer(bool on) {
    return Answer(on ? "true" : "false");
}

constexpr std::array<Operation, 23> TABLE = {{
    {"app:name", true,
     [](const Args&, const OperationCall& c) { return string_answer(c.config.product_name); }},
    {"app:version", true,
     [](const Args&, const OperationCall& c) { return string_answer(c.config.version); }},
    {"app:identifier", true,
     [](const Args&, const OperationCall& c) { return string_answer(c.config.identifier); }},
    {"app:exit", false,
     [](const Args& a, const OperationCall& c) {
         // A missing, non-numeric or out-of-range code exits with 0.
         c.exit(a.number("code").value_or(0));
         return DONE;
     }},
    {"event:listen", true,
     [](const Args& a, const OperationCall& c) {
         const auto event = a.text("event");
         if (!event) return a.needs("an event name");
         c.window.listen(*event);
         return DONE;
     }},
    {"event:emit", true,
     [](const Args& a, const OperationCall& c) {
         const auto event = a.text("event");
         if (!event) return a.needs("an event name");
         // Without a payload, the JSON text null is sent. The payload is serialised again here and
         // not passed on as the page wrote it.
         const json payload = a.object.contains("payload") ? a.object["payload"] : json();
         // An emit failure, such as a handle with no running application, becomes the page's
         // refusal.
         if (auto sent = c.app.emit(*event, json_text(payload)); !sent)
             return Answer(std::unexpect, sent.error());
         return DONE;
     }},
    {"window:label", true,
     [](const Args&, const OperationCall& c) {
         return string_answer(std::string(c.window_label));
     }},
    {"window:title", true,
     [](const Args&, const OperationCall& c) { return string_answer(c.window.title()); }},
    {"window:inner_size", true,
     [](const Args&, const OperationCall& c) {
         const auto [width, height] = c.window.inner_size();
         return Answer(json_text(json{{"width", width}, {"height", height}}));
     }},
    {"window:is_visible", true,
     [](const Args&, const OperationCall& c) { return flag_answer(c.window.is_visible()); }},
    {"window:is_minimized", true,
     [](const Args&, const OperationCall& c) { return flag_answer(c.window.is_minimized()); }},
    {OP_WINDOW_SHOW, false,
     [](const Args&, const OperationCall& c) {
         c.window.show();
         return DONE;
     }},
    {OP_WINDOW_MINIMIZE, false,
     [](const Args&, const OperationCall& c) {
         c.window.minimize();
         return DONE;
     }},
    {OP_WINDOW_CLOSE, false,
     [](const Args&, const OperationCall& c) {
         c.window.close();
         return DONE;
     }},
    {OP_WINDOW_START_DRAGGING, false,
     [](const Args&, const OperationCall& c) {
         if (!c.window.start_dragging())
             return Answer(std::unexpect, std::string("no primary button is held"));
         return DONE;
     }},
    {"window:maximize", false,
     [](const Args&, const OperationCall& c) {
         // A window that is not maximizable ignores the request and still answers null, so the
         // page sees no error.
         if (c.window.maximizable) c.window.maximize();
         return DONE;
     }},
    {"window:unmaximize", false,
     [](const Args&, const OperationCall& c) {
         c.window.unmaximize();
         return DONE;
     }},
    {"window:set_size", false,
     [](const Args& a, const OperationCall& c) {
         const auto width = a.number("width"), height = a.number("height");
         // Zero and negative sizes are refused. A width of 0.5 truncates to 0 in number and is
         // refused as well.
         if (!width || !height || *width < 1 || *height < 1) return a.needs("a width and a height");
         c.window.resize(*width, *height);
         return DONE;
     }},
    {"window:set_position", false,
     [](const Args& a, const OperationCall& c) {
         const auto x = a.number("x"), y = a.number("y");
         if (!x || !y) return a.needs("x and y");
         c.window.move(*x, *y);
         return DONE;
     }},
    {"window:hide", false,
     [](const Args&, const OperationCall& c) {
         c.window.hide();
         return DONE;
     }},
    {"window:set_focus", false,
     [](const Args&, const OperationCall& c) {
         c.window.focus();
         return DONE;
     }},
    {"window:set_title", false,
     [](const Args& a, const OperationCall& c) {
         const auto title = a.text("title");
         if (!title) return a.needs("a title");
         c.window.set_title(*title);
         return DONE;
     }},
    {"window:destroy", false,
     [](const Args&, const OperationCall& c) {
         c.window.destroy();
         return DONE;
     }},
}};

}  // namespace

std::span<const Operation> operations() {
    return TABLE;
}

const Operation* find_operation(std::string_view name) {
    // This is a linear scan over the 23 rows, whose names are all distinct.
    for (const Operation& op : TABLE)
        if (op.name == name) return &op;
    return nullptr;
}

Answer run_operation(const OperationCall& call) {
    const Operation* op = find_operation(call.name);
    if (!op) return Answer(std::unexpect, fill("{} is not an operation of the shell", {call.name}));
    // Text that does not parse gives a discarded value, which is not an object, so every argument
    // read returns nothing. The name comes from the static table.
    const Args args{json::parse(call.args_json, nullptr, false), op->name};
    return op->run(args, call);
}

}  // namespace vintrela::shell
