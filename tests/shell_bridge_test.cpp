// The bridge's messages and the routing of one call, without a window.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "shell/calls.h"
#include "shell/protocol.h"
#include "support/case_name.h"
#include "support/emit_log.h"

namespace vintrela::shell {
namespace {

using json = nlohmann::json;

// One row of the parse table; a row with ok false needs only its message, since a refused message
// is checked just for the fixed error text.
struct ParseCase {
    const char* what;
    std::string message;
    bool ok;
    Call::Kind kind = Call::Kind::command;
    std::string name = "";
    std::string args_json = "";
};

class ParseCallTable : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseCallTable, ReadsTheBridgesMessagesAndRefusesEverythingElse) {
    const ParseCase& c = GetParam();
    const auto call = parse_call(c.message);
    ASSERT_EQ(call.has_value(), c.ok) << c.message;
    if (!call) {
        EXPECT_EQ(call.error(), "not a call of the bridge");
        return;
    }
    EXPECT_EQ(call->kind, c.kind);
    EXPECT_EQ(call->name, c.name);
    // Arguments are compared as parsed JSON, so spacing and member order in args_json do not
    // matter; a missing args member reads as "{}" and an explicit null stays "null".
    EXPECT_EQ(json::parse(call->args_json), json::parse(c.args_json)) << call->args_json;
}

// The top level must be an object whose "kind" is exactly "command" or "operation", case included,
// and whose "name" is a string. An empty name is accepted, members beyond kind, name and args are
// ignored, and args of any JSON type pass through. A JSON string that holds such an object is
// still refused.
INSTANTIATE_TEST_SUITE_P(
    Messages, ParseCallTable,
    ::testing::Values(
        ParseCase{"command with args", R"({"kind":"command","name":"start_install",
                  "args":{"dir":"C:\\Вин","desktop":true}})",
                  true, Call::Kind::command, "start_install",
                  R"({"dir":"C:\\Вин","desktop":true})"},
        ParseCase{"operation without args", R"({"kind":"operation","name":"window:show"})", true,
                  Call::Kind::operation, "window:show", "{}"},
        ParseCase{"args that are no object stay as sent",
                  R"({"kind":"operation","name":"window:set_size","args":[1,2]})", true,
                  Call::Kind::operation, "window:set_size", "[1,2]"},
        ParseCase{"null args", R"({"kind":"command","name":"info","args":null})", true,
                  Call::Kind::command, "info", "null"},
        ParseCase{"members beyond the three are ignored",
                  R"({"name":"quit","extra":1,"kind":"command"})", true, Call::Kind::command,
                  "quit", "{}"},
        ParseCase{"empty name", R"({"kind":"command","name":""})", true, Call::Kind::command, "",
                  "{}"},
        ParseCase{"empty text", "", false}, ParseCase{"not JSON", "kind=command&name=info", false},
        ParseCase{"cut short", R"({"kind":"command","name":"in)", false},
        ParseCase{"a JSON string", R"("{\"kind\":\"command\",\"name\":\"info\"}")", false},
        ParseCase{"an array", R"([{"kind":"command","name":"info"}])", false},
        ParseCase{"no kind", R"({"name":"info"})", false},
        ParseCase{"unknown kind", R"({"kind":"event","name":"info"})", false},
        ParseCase{"kind in other case", R"({"kind":"Command","name":"info"})", false},
        ParseCase{"kind not a string", R"({"kind":1,"name":"info"})", false},
        ParseCase{"no name", R"({"kind":"operation"})", false},
        ParseCase{"name not a string", R"({"kind":"command","name":["info"]})", false}),
    test::NameByWhat{});

// An answer is one marker character, "o" for a value or "e" for an error, followed by the text
// unchanged, so an empty error encodes as just "e"; dropped_call_answer is an error answer with a
// fixed text.
TEST(EncodeAnswer, MarksAValueOrAnErrorAndKeepsTheTextAsItIs) {
    EXPECT_EQ(encode_answer(Invoke::Answer(R"({"a":"é"})")), R"(o{"a":"é"})");
    EXPECT_EQ(encode_answer(Invoke::Answer("null")), "onull");
    EXPECT_EQ(encode_answer(Invoke::Answer(std::unexpect, "no such folder")), "eno such folder");
    EXPECT_EQ(encode_answer(Invoke::Answer(std::unexpect, "")), "e");
    EXPECT_EQ(dropped_call_answer(), "ethe call was dropped without an answer");
}

// The script's two arguments read back as JSON, whatever the texts hold.
TEST(EventScript, CarriesAnyNameAndPayloadAsPlainAsciiLiterals) {
    // The cases hold quotes, backslashes, a closing script tag, line breaks, U+2028 and U+2029,
    // and non-ASCII letters; each must come out as printable ASCII and still parse back to the
    // same two strings.
    const std::pair<std::string, std::string> cases[] = {
        {"progress", R"({"percent":40})"},
        {"quote\" and \\ back", R"({"text":"a\"b"})"},
        {"</script><script>alert(1)</script>", R"("line\nend")"},
        {"line\nbreak\u2028\u2029", "[\"\u2028\"]"},
        {"кириллица", R"({"t":"ü"})"},
        {"", "null"},
    };
    const std::string head = "window.__vintrelaDispatch(", tail = ");";
    for (const auto& [event, payload] : cases) {
        const std::string script = event_script(event, payload);
        ASSERT_TRUE(script.starts_with(head) && script.ends_with(tail)) << script;
        for (const char c : script)
            EXPECT_TRUE(c >= 0x20 && c < 0x7f) << "a byte beyond printable ASCII in " << script;
        // The 2 is the length of the tail ");". What is left between the parentheses is the two
        // arguments separated by a comma, so wrapping it in brackets makes one JSON array.
        const std::string inner = script.substr(head.size(), script.size() - head.size() - 2);
        // With exceptions off, a parse error gives a discarded value instead of a throw, and that
        // fails the is_array check below.
        const json args = json::parse("[" + inner + "]", nullptr, false);
        ASSERT_TRUE(args.is_array() && args.size() == 2) << script;
        EXPECT_EQ(args[0], event);
        EXPECT_EQ(args[1], payload);
    }
}

// ---- one call from a window ----------------------------------------------------------------

// A window that records what operations ask of it.
struct RecordingWindow {
    std::vector<std::string> log;
    WindowHooks hooks;
    // The hooks capture this, so a copy of the window would still log into the original; the
    // Fixture holds it as a member and is never copied.
    RecordingWindow() {
        hooks.show = [this] { log.push_back("show"); };
        hooks.listen = [this](const std::string& event) { log.push_back("listen " + event); };
    }
};

struct Fixture {
    AppContext context;
    AppBuilder::Parts parts;
    test::EmitLog app;
    std::vector<int> exits;
    RecordingWindow window;
    std::vector<std::string> commands;  // the names the handler saw, with their args

    Fixture() {
        // Each grant pairs a permission with a window label. "main" gets the default set, which
        // covers "event:listen", and "window:show"; no grant names "window:hide", and the label
        // "other" gets nothing.
        context.granted = {{"core:default", "main"}, {"window:show", "main"}};
        // The state is a std::string, so invoke.state<std::string>() finds it and each handler
        // entry is logged as the command name followed by "the state".
        parts.state = std::string("the state");
        parts.commands = [this](Invoke& invoke) {
            const auto* state = invoke.state<std::string>();
            commands.push_back(invoke.name() + " " + (state ? *state : "no state"));
            if (invoke.name() == "echo") {
                auto text = invoke.string_arg("text");
                // The comma operator runs reject with the argument check's own error text and then
                // returns true, which tells the shell the command was taken.
                if (!text) return invoke.reject(text.error()), true;
                invoke.resolve(json(*text).dump());
                return true;
            }
            // A throw before any answer becomes the refusal "command NAME failed"; a throw after
            // resolve leaves the answer already given as the only one.
            if (invoke.name() == "throws") throw std::runtime_error("inside");
            if (invoke.name() == "throws_after_answer") {
                invoke.resolve("1");
                throw std::runtime_error("inside");
            }
            // Returning false for any other name makes the shell answer "command NAME not found".
            return false;
        };
    }

    // Every answer that the call gave.
    std::vector<Invoke::Answer> call(std::string_view message, bool local = true, bool gone = false,
                                     std::string label = "main") {
        std::vector<Invoke::Answer> answers;
        const CallScope scope{context, parts, app.handle(),
                              [this](int code) { exits.push_back(code); }};
        // CallingWindow takes the label, then the gone flag, then the local flag, then the hooks;
        // every answer goes into the returned vector so the tests can count them.
        const CallingWindow calling{WindowRef{label, nullptr}, gone, local, &window.hooks};
        answer_call(scope, calling, message,
                    [&answers](Invoke::Answer answer) { answers.push_back(std::move(answer)); });
        return answers;
    }
};

// Builds the bridge's message text by pasting the name between quotes and args as raw JSON, so
// both must already fit there as written.
std::string command(const std::string& name, const std::string& args = "{}") {
    return R"({"kind":"command","name":")" + name + R"(","args":)" + args + "}";
}
std::string operation(const std::string& name, const std::string& args = "{}") {
    return R"({"kind":"operation","name":")" + name + R"(","args":)" + args + "}";
}

struct RouteCase {
    const char* what;
    std::string message;
    bool local = true;
    bool gone = false;
    std::string label = "main";
    Invoke::Answer answer;
    std::vector<std::string> commands;  // what the program's handler saw
    std::vector<std::string> window;    // what the window was asked
};

class AnswerCallTable : public ::testing::TestWithParam<RouteCase> {};

// Every route gives exactly one answer. The commands and window logs show whether the program's
// handler or the window was reached at all; a foreign page or a gone window is refused with both
// left empty.
TEST_P(AnswerCallTable, AnswersOnceFromTheRightPlace) {
    const RouteCase& c = GetParam();
    Fixture f;
    const auto answers = f.call(c.message, c.local, c.gone, c.label);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0], c.answer);
    EXPECT_EQ(f.commands, c.commands);
    EXPECT_EQ(f.window.log, c.window);
}

using A = Invoke::Answer;
A refused(std::string text) {
    return A(std::unexpect, std::move(text));
}

// Permission is checked per window label, so the grant for "main" does not cover "other". An
// operation name unknown to the shell is refused as such and not as ungranted, and a command whose
// name looks like an operation still goes to the program's handler.
INSTANTIATE_TEST_SUITE_P(
    Routes, AnswerCallTable,
    ::testing::Values(
        RouteCase{"command to the program",
                  command("echo", R"({"text":"hi"})"),
                  true,
                  false,
                  "main",
                  A(R"("hi")"),
                  {"echo the state"},
                  {}},
        RouteCase{"command refused by the shell's argument check",
                  command("echo"),
                  true,
                  false,
                  "main",
                  refused("command echo needs the argument text (a string)"),
                  {"echo the state"},
                  {}},
        RouteCase{"command no handler takes",
                  command("nothing"),
                  true,
                  false,
                  "main",
                  refused("command nothing not found"),
                  {"nothing the state"},
                  {}},
        RouteCase{"command that throws",
                  command("throws"),
                  true,
                  false,
                  "main",
                  refused("command throws failed"),
                  {"throws the state"},
                  {}},
        RouteCase{"command that throws after its answer",
                  command("throws_after_answer"),
                  true,
                  false,
                  "main",
                  A("1"),
                  {"throws_after_answer the state"},
                  {}},
        RouteCase{"granted operation",
                  operation("window:show"),
                  true,
                  false,
                  "main",
                  A("null"),
                  {},
                  {"show"}},
        RouteCase{"operation of the default set",
                  operation("event:listen", R"({"event":"e"})"),
                  true,
                  false,
                  "main",
                  A("null"),
                  {},
                  {"listen e"}},
        RouteCase{"operation not granted",
                  operation("window:hide"),
                  true,
                  false,
                  "main",
                  refused("window:hide is not allowed for the window main"),
                  {},
                  {}},
        RouteCase{"operation for another window",
                  operation("window:show"),
                  true,
                  false,
                  "other",
                  refused("window:show is not allowed for the window other"),
                  {},
                  {}},
        RouteCase{"operation that does not exist",
                  operation("window:fly"),
                  true,
                  false,
                  "main",
                  refused("window:fly is not an operation of the shell"),
                  {},
                  {}},
        RouteCase{"a command named as an operation stays a command",
                  command("window:show"),
                  true,
                  false,
                  "main",
                  refused("command window:show not found"),
                  {"window:show the state"},
                  {}},
        RouteCase{"command from a foreign page",
                  command("echo", R"({"text":"hi"})"),
                  false,
                  false,
                  "main",
                  refused("echo is not allowed: the calling page is not a local page"),
                  {},
                  {}},
        RouteCase{"operation from a foreign page",
                  operation("window:show"),
                  false,
                  false,
                  "main",
                  refused("window:show is not allowed: the calling page is not a local page"),
                  {},
                  {}},
        RouteCase{"message that is no call",
                  "{\"kind\":\"command\"}",
                  true,
                  false,
                  "main",
                  refused("not a call of the bridge"),
                  {},
                  {}},
        RouteCase{"call from a window that is gone",
                  command("echo", R"({"text":"hi"})"),
                  true,
                  true,
                  "main",
                  refused("the window is gone"),
                  {},
                  {}}),
    test::NameByWhat{});

// The handler moves the Invoke out and returns true, so no answer comes while it is kept; the
// later resolve gives the one answer, and the reject after it adds none.
TEST(AnswerCall, ACommandMayAnswerLaterAndStillOnce) {
    Fixture f;
    std::optional<Invoke> kept;
    f.parts.commands = [&kept](Invoke& invoke) {
        kept.emplace(std::move(invoke));
        return true;
    };
    std::vector<Invoke::Answer> answers;
    const CallScope scope{f.context, f.parts, f.app.handle(), [](int) {}};
    answer_call(scope, CallingWindow{WindowRef{"main", nullptr}, false, true, &f.window.hooks},
                command("pick_dir"), [&answers](Invoke::Answer a) { answers.push_back(a); });
    EXPECT_TRUE(answers.empty());
    ASSERT_TRUE(kept);
    kept->resolve(R"("C:\\")");
    kept->reject("late");
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0], Invoke::Answer(R"("C:\\")"));
}

}  // namespace
}  // namespace vintrela::shell
