// The operation table: its names, its default set, and what each operation does with its
// arguments, against a window that records what it is asked.
#include <gtest/gtest.h>

#include <set>

#include "shell/operations.h"
#include "shell/permissions.h"
#include "support/case_name.h"
#include "support/emit_log.h"

namespace vintrela::shell {
namespace {

// Comparing whole vectors pins the order of the expansion as well as its members, so adding an
// operation to the default set or reordering it breaks this test.
TEST(OperationTable, TheDefaultSetIsItsQueriesAndEventsExactly) {
    const std::vector<std::string_view> expected = {
        "app:name",          "app:version",         "app:identifier", "event:listen",
        "event:emit",        "window:label",        "window:title",   "window:inner_size",
        "window:is_visible", "window:is_minimized",
    };
    EXPECT_EQ(expand_permission(CORE_DEFAULT), expected);
}

// operation_catalogue() must list operations() index by index, and each name must be unique. Each
// must also read group:name with group app, event or window, and find_operation must return the
// table row itself.
TEST(OperationTable, NamesEachOperationOnceAsGroupAndName) {
    std::set<std::string_view> seen;
    const auto catalogue = operation_catalogue();
    ASSERT_EQ(catalogue.size(), operations().size());
    for (std::size_t i = 0; i < operations().size(); ++i) {
        const std::string_view name = operations()[i].name;
        EXPECT_EQ(catalogue[i], name);
        EXPECT_TRUE(seen.insert(name).second) << "twice: " << name;
        // For "window:show" the colon sits at 6 and the group is "window". A name without a colon
        // ends the whole test through ASSERT.
        const auto colon = name.find(':');
        ASSERT_NE(colon, std::string_view::npos) << name;
        EXPECT_TRUE(name.substr(0, colon) == "app" || name.substr(0, colon) == "event" ||
                    name.substr(0, colon) == "window")
            << name;
        EXPECT_EQ(find_operation(name), &operations()[i]);
    }
    // The four that the program grants on top of the default set are rows of the table.
    for (const std::string_view granted :
         {OP_WINDOW_SHOW, OP_WINDOW_MINIMIZE, OP_WINDOW_CLOSE, OP_WINDOW_START_DRAGGING}) {
        // ASSERT stops the test before the next line dereferences a missing row. Each of the four
        // granted operations must exist and be flagged outside the default set.
        ASSERT_NE(find_operation(granted), nullptr) << granted;
        EXPECT_FALSE(find_operation(granted)->in_default_set) << granted;
    }
    // Lookup is exact and case-sensitive, and the permission-set name core:default is not an
    // operation.
    EXPECT_EQ(find_operation("window:Show"), nullptr);
    EXPECT_EQ(find_operation("core:default"), nullptr);
}

// A window that records each thing it is asked, as one line.
struct LoggingWindow {
    // Entries are kept in call order, and the test compares the whole vector, so an extra or
    // repeated call fails a row.
    std::vector<std::string> log;
    bool held = false;  // a primary press is held
    // The hooks capture this, so a LoggingWindow must stay where it was built for as long as its
    // hooks are used.
    WindowHooks hooks;

    LoggingWindow(bool maximizable, bool press_held) : held(press_held) {
        // note("show") returns a fresh closure that appends "show"; line is captured by value, so
        // each hook keeps its own text.
        auto note = [this](std::string line) { return [this, line] { log.push_back(line); }; };
        hooks.maximizable = maximizable;
        // The queries answer fixed values that the rows expect back as JSON; the quotes in this
        // title must come back escaped.
        hooks.title = [] { return std::string("Set \"up\""); };
        hooks.inner_size = [] { return std::pair{880, 560}; };
        hooks.is_visible = [] { return true; };
        hooks.is_minimized = [] { return false; };
        hooks.show = note("show");
        hooks.minimize = note("minimize");
        hooks.close = note("close");
        // The one action hook that returns a result: it logs and answers true only while held. A
        // drag with no press therefore leaves the log empty, and the operation answers with an
        // error.
        hooks.start_dragging = [this] {
            if (held) log.push_back("drag");
            return held;
        };
        hooks.maximize = note("maximize");
        hooks.unmaximize = note("unmaximize");
        hooks.resize = [this](int w, int h) {
            log.push_back("resize " + std::to_string(w) + " " + std::to_string(h));
        };
        hooks.move = [this](int x, int y) {
            log.push_back("move " + std::to_string(x) + " " + std::to_string(y));
        };
        hooks.hide = note("hide");
        hooks.focus = note("focus");
        hooks.set_title = [this](const std::string& t) { log.push_back("title " + t); };
        hooks.destroy = note("destroy");
        hooks.listen = [this](const std::string& e) { log.push_back("listen " + e); };
    }
};

// One row of the table test holds an operation name and its JSON argument text. It also holds the
// answer expected and the lines the window and the app side must record.
struct OpCase {
    const char* what;
    std::string name;
    std::string args;
    Invoke::Answer answer;
    std::vector<std::string> window;  // what the window was asked
    std::vector<std::string> app;     // exits and events, as lines
    // These trailing fields default so most rows stay short; the positional initializers of the
    // held-drag row set both to true.
    bool maximizable = true;
    bool press_held = false;
};

class RunOperationTable : public ::testing::TestWithParam<OpCase> {};

// The config values here are what the app:* rows expect back as JSON strings, and the label "main"
// is what window:label must return.
TEST_P(RunOperationTable, ReadsItsArgumentsAndAsksTheWindow) {
    const OpCase& c = GetParam();
    LoggingWindow window(c.maximizable, c.press_held);
    test::EmitLog app;
    Config config;
    config.product_name = "Vintrela";
    config.version = "0.6.54";
    config.identifier = "com.quorbel.vintrela.setup";
    std::vector<std::string> app_log;
    // Records the requested code instead of ending the test process.
    const std::function<void(int)> exit = [&app_log](int code) {
        app_log.push_back("exit " + std::to_string(code));
    };
    const auto answer = run_operation(
        OperationCall{c.name, c.args, "main", window.hooks, config, app.handle(), exit});
    EXPECT_EQ(answer, c.answer);
    EXPECT_EQ(window.log, c.window);
    // Events are appended after the exit lines, so a row lists exits first. The payload is the raw
    // JSON text, or null when none was given.
    for (const auto& [event, payload] : app.events())
        app_log.push_back("emit " + event + " " + payload);
    EXPECT_EQ(app_log, c.app);
}

using A = Invoke::Answer;
// Builds an error answer whose text is the message the operation must return.
A needs(const std::string& text) {
    return A(std::unexpect, text);
}
// The answer of operations that return nothing: the JSON text null.
const A done("null");

// The rows show how arguments are read. A code that is not a number exits with 0, as if it were
// missing. set_size resizes 640.4 to 640 but refuses 0, 1e6, a string or an array, all with one
// message. set_position needs both x and y. window:maximize on a window that may not be maximized
// answers null without asking the window. An unknown name answers an error naming it. The inner
// size answer is compared as text, so its key order is part of it.
INSTANTIATE_TEST_SUITE_P(
    Operations, RunOperationTable,
    ::testing::Values(
        OpCase{"app name", "app:name", "{}", A(R"("Vintrela")"), {}, {}},
        OpCase{"app version", "app:version", "{}", A(R"("0.6.54")"), {}, {}},
        OpCase{
            "app identifier", "app:identifier", "{}", A(R"("com.quorbel.vintrela.setup")"), {}, {}},
        OpCase{"exit with a code", "app:exit", R"({"code":3})", done, {}, {"exit 3"}},
        OpCase{"exit without a code", "app:exit", "{}", done, {}, {"exit 0"}},
        OpCase{"exit with a code that is no number",
               "app:exit",
               R"({"code":"3"})",
               done,
               {},
               {"exit 0"}},
        OpCase{"listen", "event:listen", R"({"event":"progress"})", done, {"listen progress"}, {}},
        OpCase{"listen without a name",
               "event:listen",
               R"({"event":5})",
               needs("event:listen needs an event name"),
               {},
               {}},
        OpCase{"emit",
               "event:emit",
               R"({"event":"ping","payload":{"n":1}})",
               done,
               {},
               {R"(emit ping {"n":1})"}},
        OpCase{"emit without a payload",
               "event:emit",
               R"({"event":"ping"})",
               done,
               {},
               {"emit ping null"}},
        OpCase{"emit without a name",
               "event:emit",
               R"({"payload":1})",
               needs("event:emit needs an event name"),
               {},
               {}},
        OpCase{"label", "window:label", "{}", A(R"("main")"), {}, {}},
        OpCase{"title", "window:title", "{}", A(R"("Set \"up\"")"), {}, {}},
        OpCase{"inner size", "window:inner_size", "{}", A(R"({"height":560,"width":880})"), {}, {}},
        OpCase{"visible", "window:is_visible", "{}", A("true"), {}, {}},
        OpCase{"minimized", "window:is_minimized", "{}", A("false"), {}, {}},
        OpCase{"show", "window:show", "{}", done, {"show"}, {}},
        OpCase{"minimize", "window:minimize", "{}", done, {"minimize"}, {}},
        OpCase{"close", "window:close", "{}", done, {"close"}, {}},
        OpCase{"drag with the button held",
               "window:start_dragging",
               "{}",
               done,
               {"drag"},
               {},
               true,
               true},
        OpCase{"drag without a press",
               "window:start_dragging",
               "{}",
               needs("no primary button is held"),
               {},
               {}},
        OpCase{"maximize", "window:maximize", "{}", done, {"maximize"}, {}},
        OpCase{"maximize a window that may not", "window:maximize", "{}", done, {}, {}, false},
        OpCase{"unmaximize", "window:unmaximize", "{}", done, {"unmaximize"}, {}},
        OpCase{"set size",
               "window:set_size",
               R"({"width":640.4,"height":480})",
               done,
               {"resize 640 480"},
               {}},
        OpCase{"set size of zero",
               "window:set_size",
               R"({"width":0,"height":480})",
               needs("window:set_size needs a width and a height"),
               {},
               {}},
        OpCase{"set size beyond reach",
               "window:set_size",
               R"({"width":1e6,"height":480})",
               needs("window:set_size needs a width and a height"),
               {},
               {}},
        OpCase{"set size in text",
               "window:set_size",
               R"({"width":"640","height":480})",
               needs("window:set_size needs a width and a height"),
               {},
               {}},
        OpCase{"set size with args that are no object",
               "window:set_size",
               "[640,480]",
               needs("window:set_size needs a width and a height"),
               {},
               {}},
        OpCase{"set position", "window:set_position", R"({"x":-5,"y":7})", done, {"move -5 7"}, {}},
        OpCase{"set position without y",
               "window:set_position",
               R"({"x":-5})",
               needs("window:set_position needs x and y"),
               {},
               {}},
        OpCase{"hide", "window:hide", "{}", done, {"hide"}, {}},
        OpCase{"focus", "window:set_focus", "{}", done, {"focus"}, {}},
        OpCase{
            "set title", "window:set_title", R"({"title":"Готово"})", done, {"title Готово"}, {}},
        OpCase{"set title without one",
               "window:set_title",
               "null",
               needs("window:set_title needs a title"),
               {},
               {}},
        OpCase{"destroy", "window:destroy", "{}", done, {"destroy"}, {}},
        OpCase{"a name outside the table",
               "window:fly",
               "{}",
               needs("window:fly is not an operation of the shell"),
               {},
               {}}),
    test::NameByWhat{});

}  // namespace
}  // namespace vintrela::shell
