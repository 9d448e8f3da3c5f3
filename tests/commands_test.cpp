// The page's six commands, through invoke_handler with a recording application handle.
#include "main/commands.h"

#include <gtest/gtest.h>

#include <functional>
#include <latch>
#include <thread>

#include "base/product.h"
#include "install/install.h"
#include "install/options.h"
#include "install/paths.h"
#include "install/payload.h"
#include "install/process_control.h"
#include "install/uninstall_entry.h"
#include "main/busy.h"
#include "main/window.h"
#include "main/workers.h"
#include "platform/registry.h"
#include "support/recording_app.h"
#include "support/run.h"
#include "support/stand_in.h"

namespace vintrela {
namespace {
namespace fs = std::filesystem;
using Answer = shell::Invoke::Answer;

// The success answer whose text is the JSON null, which the commands give when they have nothing
// to return.
const Answer kNull{"null"};
// Builds the error side of an Answer, so that an expected refusal must match the command's message
// exactly, word for word.
Answer refused(std::string text) {
    return Answer(std::unexpect, std::move(text));
}

// The three newest releases of the shipped notes as the info reply writes them.
const std::string kChangelogJson =
    R"([{"version":"0.6.54","items":["Faster start on machines with many fonts",)"
    R"("Privacy tweaks take effect without a restart","Fixed the tray icon after a display change"]},)"
    R"({"version":"0.6.53","items":["New module \"Оформление\" with light and dark themes",)"
    R"("Settings are kept when the program is updated"]},)"
    R"({"version":"0.6.52","items":["Smaller memory use with large profiles",)"
    R"("Fixed a crash when the network was turned off at start"]}])";

// Each test gets a fresh machine, a recording application and a default State, held in std::any
// and passed to every call. BUSY and EXITING are process-wide flags, so SetUp and TearDown bring
// them to a known value around each test.
class Commands : public ::testing::Test {
  protected:
    test::StandIn machine;
    test::RecordingApp app;
    std::any state = State{};

    // Fails at once if an earlier test left BUSY set. It then leaves LANG as the only locale
    // variable, set to Russian, which the expected "lang":"ru" and the Russian refusals rely on.
    void SetUp() override {
        ASSERT_FALSE(BUSY.load());
        EXITING.store(false);  // this test's application has not been asked to end yet
        for (const char* v : {"LANGUAGE", "LC_ALL", "LC_MESSAGES"})
            machine.set_env(v, std::nullopt);
        machine.set_env("LANG", "ru_RU.UTF-8");
    }
    // Releases the held application first: a worker stopped at its first event could otherwise
    // never clear BUSY, and the wait below would fail. stop_product then ends a product that a
    // launch may have started.
    void TearDown() override {
        app.release();
        // Any worker a test started has ended before the machine goes.
        EXPECT_TRUE(test::wait_until([] { return !BUSY.load(); }, 10));
        stop_product();
    }

    // Calls the command without a window. The result records whether the name was handled and
    // every answer given.
    test::Called run(const std::string& name, const std::string& args = "{}") {
        return test::call(app, name, args, state);
    }
    // The one answer of a handled command.
    Answer answer(const std::string& name, const std::string& args = "{}") {
        // An unhandled name or a missing answer fails the test here but still returns a refusal,
        // so the caller's comparison runs and reports the mismatch.
        auto c = run(name, args);
        EXPECT_TRUE(c.handled) << name;
        EXPECT_EQ(c.answers.size(), 1u) << name;
        return c.answers.empty() ? refused("no answer") : c.answers.front();
    }
    // Where install_product places the program when given root/Apps, as the result payloads in
    // later tests show.
    fs::path install_folder() const { return machine.root() / "Apps" / "Vintrela"; }
    // Called with true as its second argument; the info test afterwards reports desktop true until
    // it deletes the public desktop shortcut.
    void install() {
        auto r = install_product(machine.root() / "Apps", true, ignore_progress);
        ASSERT_TRUE(r) << r.error();
    }
    // Quotes the path text without escaping, so it matches the JSON form only for paths with no
    // quote, backslash or control character.
    std::string folder_json(const fs::path& p) const { return "\"" + p.string() + "\""; }
    // The whole info reply in its exact key order. Tests compare it as one string, so a change in
    // field order or spacing breaks them. Only mode, installed, dir and desktop vary; size comes
    // from payload_size().
    std::string info_json(const std::string& mode, const std::string& installed,
                          const std::string& dir, bool desktop) const {
        return R"({"mode":")" + mode + R"(","version":"0.6.54","installed":)" + installed +
               R"(,"dir":)" + dir + R"(,"size":)" + std::to_string(payload_size()) +
               R"(,"hasPayload":true,"running":false,"lang":"ru","passive":false,"relaunch":false,"desktop":)" +
               (desktop ? "true" : "false") + R"(,"purge":false,"changelog":)" + kChangelogJson +
               "}";
    }
};

// With nothing installed, installed is null and the folder offered is Program Files/Vintrela under
// the machine's root.
TEST_F(Commands, InfoOnAMachineWithoutAnInstallation) {
    EXPECT_EQ(answer("info"),
              Answer(info_json("install", "null",
                               folder_json(machine.root() / "Program Files" / "Vintrela"), true)));
}

TEST_F(Commands, InfoWithAnInstallationAndItsDesktopShortcut) {
    install();
    const std::string dir = folder_json(install_folder());
    EXPECT_EQ(answer("info"), Answer(info_json("install", "\"0.6.54\"", dir, true)));
    // Deleting the shortcut alone turns desktop from true to false, with the installation still
    // present.
    fs::remove(public_desktop_shortcut());
    EXPECT_EQ(answer("info"), Answer(info_json("install", "\"0.6.54\"", dir, false)));

    // Registered without a version: the empty text, not null.
    auto key = platform::reg_create_key(platform::Hive::local_machine, std::string(UNINSTALL_KEY),
                                        platform::RegView::wow64_64);
    // The uninstall key is opened in the 64-bit registry view, the same one where the installation
    // was registered.
    ASSERT_TRUE(key);
    // An empty DisplayVersion still counts as installed: the reply shows the quoted empty text.
    ASSERT_TRUE(set_reg_string(*key, "DisplayVersion", ""));
    EXPECT_EQ(answer("info"), Answer(info_json("install", "\"\"", dir, false)));
}

// The folder in the reply follows State. A chosen folder gets Vintrela appended unless its last
// name already matches regardless of case. "none/../D" is reduced to D. With uninstall and no dir
// the installed folder is shown, and a dir with nothing installed in it gives the empty text.
TEST_F(Commands, InfoFolderByModeAndOptions) {
    install();
    struct Case {
        State state;
        fs::path dir;
    } cases[] = {
        {State{.dir = machine.root() / "D"}, machine.root() / "D" / "Vintrela"},
        {State{.dir = machine.root() / "D" / "VINTRELA"}, machine.root() / "D" / "VINTRELA"},
        {State{.dir = machine.root() / "none" / ".." / "D"}, machine.root() / "D" / "Vintrela"},
        {State{.dir = std::nullopt, .uninstall = true}, install_folder()},
        {State{.dir = machine.root() / "Nothing", .uninstall = true}, ""},
    };
    for (const auto& c : cases) {
        state = c.state;
        auto a = answer("info");
        ASSERT_TRUE(a);
        // Only the dir field is searched for, since the rest of the reply stays the same from case
        // to case.
        const std::string expected = "\"dir\":\"" + c.dir.string() + "\"";
        EXPECT_NE(a->find(expected), std::string::npos) << *a;
        // The mode is "uninstall" exactly when State asks for uninstalling, and "install"
        // otherwise.
        EXPECT_EQ(a->find("\"mode\":\"uninstall\"") != std::string::npos, c.state.uninstall);
    }
    // Passive, relaunch and purge from State are copied into the reply. Desktop stays true because
    // the install above created the shortcut.
    state = State{.dir = std::nullopt, .passive = true, .relaunch = true, .purge = true};
    auto a = answer("info");
    ASSERT_TRUE(a);
    EXPECT_NE(a->find(R"("passive":true,"relaunch":true,"desktop":true,"purge":true)"),
              std::string::npos);
}

// A 0xff byte in the folder becomes U+FFFD in the JSON text, and Vintrela is still appended after
// it.
TEST_F(Commands, AFolderThatIsNotValidUnicodeShowsTheReplacementCharacter) {
    state = State{.dir = machine.root() / "bad\xff"};
    auto a = answer("info");
    ASSERT_TRUE(a);
    EXPECT_NE(a->find("bad\uFFFD/Vintrela\""), std::string::npos) << *a;
}

// Names must match exactly: case, surrounding blanks, a prefix or a longer word each make the call
// unhandled and unanswered.
TEST_F(Commands, NamesThatDifferByCaseBlankOrLengthAreNoCommands) {
    for (const char* name : {"Info", "INFO", "info ", " info", "inf", "infos", "start_install ",
                             "start", "Quit", "launch\n", "pick-dir", ""}) {
        // These arguments would satisfy every command, so only the name decides the outcome.
        auto c = run(name, R"({"dir":"x","desktop":true,"purge":false,"current":""})");
        EXPECT_FALSE(c.handled) << name;
        EXPECT_TRUE(c.answers.empty()) << name;
    }
    // "quit" followed by a NUL, five bytes long: the name is compared by its full length, so no
    // exit is asked for and BUSY stays clear.
    auto c = run(std::string("quit\0", 5));
    EXPECT_FALSE(c.handled);
    EXPECT_TRUE(app.exits().empty());
    EXPECT_FALSE(BUSY.load());
}

// Arguments are checked in a fixed order: dir before desktop, and any non-object is reported as a
// missing dir. A dir holding a NUL is a string but not a folder.
TEST_F(Commands, ARefusedArgumentChangesNothingAndACorrectRequestIsThenAccepted) {
    const struct {
        const char* name;
        const char* args;
        const char* refusal;
    } cases[] = {
        {"start_install", R"({"dir":"x"})",
         "command start_install needs the argument desktop (a boolean)"},
        {"start_install", R"({"dir":"x","desktop":"true"})",
         "command start_install needs the argument desktop (a boolean)"},
        {"start_install", R"({"desktop":true})",
         "command start_install needs the argument dir (a string)"},
        {"start_install", R"({"dir":5,"desktop":1})",
         "command start_install needs the argument dir (a string)"},
        {"start_uninstall", R"({"purge":null})",
         "command start_uninstall needs the argument purge (a boolean)"},
        {"launch", R"({"dir":["a"]})", "command launch needs the argument dir (a string)"},
        {"start_install", "[true]", "command start_install needs the argument dir (a string)"},
        // A NUL would cut the folder short at the system's boundary.
        {"start_install", R"({"dir":"/tmp/a\u0000b","desktop":true})",
         "command start_install needs the argument dir (a folder)"},
        {"launch", R"({"dir":"x\u0000/bin"})", "command launch needs the argument dir (a folder)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(answer(c.name, c.args), refused(c.refusal)) << c.args;
        // A refusal comes before BUSY is claimed, so no refused call leaves it set.
        EXPECT_FALSE(BUSY.load()) << c.args;
    }
    // Holding the application stops the worker at its first event, so BUSY can be seen set right
    // after the accepted start.
    app.hold();
    EXPECT_EQ(answer("start_install",
                     R"({"dir":")" + (machine.root() / "Apps").string() + R"(","desktop":false})"),
              kNull);
    EXPECT_TRUE(BUSY.load());
    app.release();
    // The result names Apps/Vintrela although Apps was sent, the same folder name rule that info
    // applies.
    ASSERT_TRUE(app.wait_for("result"));
    EXPECT_EQ(app.payloads("result").back(),
              R"({"dir":")" + install_folder().string() + R"(","ok":true})");
}

TEST_F(Commands, ASecondStartWhileAWorkerRunsIsRefused) {
    install();
    app.hold();  // the worker stops at its first event
    const std::string args =
        R"({"dir":")" + (machine.root() / "Apps").string() + R"(","desktop":true})";
    // The first start claims BUSY and returns null. Every later start, of either kind, is refused
    // while the held worker keeps BUSY set.
    EXPECT_EQ(answer("start_install", args), kNull);
    EXPECT_EQ(answer("start_install", args), refused("Уже идёт"));
    EXPECT_EQ(answer("start_uninstall", R"({"purge":false})"), refused("Уже идёт"));
    // "quit" during a run is answered and has no effect.
    EXPECT_EQ(answer("quit"), kNull);
    EXPECT_TRUE(app.exits().empty());
    // "launch" does not look at BUSY.
    EXPECT_EQ(answer("launch", R"({"dir":")" + (machine.root() / "none").string() + R"("})"),
              refused("Не удалось запустить Vintrela: No such file or directory (os error 2)"));
    app.release();
    ASSERT_TRUE(app.wait_for("result"));
    EXPECT_FALSE(BUSY.load());

    // With BUSY clear again, a new start is accepted, and after its run "quit" ends the
    // application.
    EXPECT_EQ(answer("start_uninstall", R"({"purge":false})"), kNull);
    // Waits for a second result event; the first came from the install run above.
    ASSERT_TRUE(app.wait_for("result", 2));
    EXPECT_EQ(app.payloads("result").back(),
              R"({"dir":")" + install_folder().string() + R"(","ok":true})");
    // A quit sent while the worker still runs would be ignored, so the test waits for BUSY to
    // clear first.
    EXPECT_TRUE(test::wait_until([] { return !BUSY.load(); }, 10));
    EXPECT_TRUE(app.exits().empty());
    EXPECT_EQ(answer("quit"), kNull);
    // One exit, with code 0, has been asked of the application.
    EXPECT_EQ(app.exits(), std::vector<int>{0});
}

// The exit that "quit" or a close request asks for is only queued on the loop: a start command
// of the same tick still arrives, and a worker it started would end with the process, half
// done and without a "result".
TEST_F(Commands, NoWorkerStartsOnceTheApplicationHasBeenAskedToEnd) {
    install();
    const std::string install_args =
        R"({"dir":")" + (machine.root() / "Apps").string() + R"(","desktop":true})";
    // The refusal both start commands give once the application has been asked to end.
    const Answer ending = refused("Программа завершает работу");
    const struct {
        const char* how;
        std::function<void()> ask_to_end;
    } cases[] = {
        {"quit", [&] { EXPECT_EQ(answer("quit"), kNull); }},
        {"close request",
         [&] {
             // A close request for the main window that is accepted, not vetoed, counts as asking
             // to end, just like quit.
             shell::WindowEvent close;
             close.kind = shell::WindowEvent::Kind::close_requested;
             on_window_event(app.handle(), {"main"}, close);
             EXPECT_FALSE(close.vetoed());
         }},
    };
    for (const auto& c : cases) {
        // Reset for each case so the second way of asking starts from an application not yet
        // ending. Each way must add exactly one exit request.
        EXITING.store(false);
        const std::size_t exits = app.exits().size();
        c.ask_to_end();
        EXPECT_EQ(app.exits().size(), exits + 1) << c.how;
        EXPECT_EQ(answer("start_install", install_args), ending) << c.how;
        EXPECT_EQ(answer("start_uninstall", R"({"purge":false})"), ending) << c.how;
        // The refusals come before BUSY is claimed, so it stays clear.
        EXPECT_FALSE(BUSY.load()) << c.how;
        // A second "quit" is answered like the first.
        EXPECT_EQ(answer("quit"), kNull) << c.how;
    }
    // Nothing ran: the installation is untouched and no worker reported.
    EXPECT_TRUE(fs::exists(install_folder() / "Vintrela.exe"));
    // Neither start command emitted an event; a worker that had begun would have reported.
    EXPECT_TRUE(app.events().empty());
}

// Nothing is installed in this test, so the not-found refusal comes even with BUSY set, and BUSY
// is left exactly as it was.
TEST_F(Commands, NothingToUninstallIsSaidBeforeBusy) {
    BUSY.store(true);  // as while a worker runs
    EXPECT_EQ(answer("start_uninstall", R"({"purge":true})"),
              refused("Vintrela на этом компьютере не найдена"));
    EXPECT_TRUE(BUSY.load());
    BUSY.store(false);
    // An uninstall State with no dir finds nothing either and is refused the same way, without
    // claiming BUSY.
    state = State{.dir = std::nullopt, .uninstall = true};
    EXPECT_EQ(answer("start_uninstall", R"({"purge":false})"),
              refused("Vintrela на этом компьютере не найдена"));
    EXPECT_FALSE(BUSY.load());
}

TEST_F(Commands, LaunchStartsTheInstalledProduct) {
    install();
    EXPECT_EQ(answer("launch", R"({"dir":")" + install_folder().string() + R"("})"), kNull);
    // Launch answers before the product is up, so the test polls product_running for up to the
    // given limit.
    EXPECT_TRUE(test::wait_until([] { return product_running(); }, 5));
}

// The latch releases all 16 threads together. Odd threads start an install and even ones an
// uninstall, so a single claim on BUSY must decide between both commands. Holding the application
// keeps the winner busy while the others arrive.
TEST_F(Commands, OfManyConcurrentStartsExactlyOneWins) {
    install();
    app.hold();
    constexpr int kThreads = 16;
    std::latch go(kThreads);
    std::vector<Answer> answers(kThreads, refused("none"));
    std::vector<std::thread> threads;
    const std::string install_args =
        R"({"dir":")" + (machine.root() / "Apps").string() + R"(","desktop":true})";
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            go.arrive_and_wait();
            auto c = i % 2 ? run("start_install", install_args)
                           : run("start_uninstall", R"({"purge":false})");
            // at(0) throws if a thread got no answer, which fails the test.
            answers[i] = c.answers.at(0);
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(std::count(answers.begin(), answers.end(), kNull), 1);
    EXPECT_EQ(std::count(answers.begin(), answers.end(), refused("Уже идёт")), kThreads - 1);
    app.release();
    ASSERT_TRUE(app.wait_for("result"));
    // Gives a second worker time to report a result before the count, if one had started.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // a second worker would show
    EXPECT_EQ(app.payloads("result").size(), 1u);
}

TEST_F(Commands, PickDirNeedsAWindowAndAnswersTheChosenFolderOrNull) {
    fs::create_directories(machine.root() / "Games");
    const std::string args =
        R"({"current":")" + (machine.root() / "Games" / "Vintrela").string() + R"("})";
    // The name is handled but refused, because pick_dir needs the window that sent it.
    auto c = run("pick_dir", args);
    ASSERT_TRUE(c.handled);
    EXPECT_EQ(c.answers, std::vector<Answer>{refused("command pick_dir must come from a window")});

    const shell::WindowRef window{"main", nullptr};
    // The picker reads its answer from this variable; the chosen Games folder comes back with
    // Vintrela appended.
    machine.set_env("VINTRELA_PICKER_ANSWER", (machine.root() / "Games").string());
    c = test::call(app, "pick_dir", args, state, window);
    EXPECT_EQ(c.answers,
              std::vector<Answer>{Answer(folder_json(machine.root() / "Games" / "Vintrela"))});
    machine.set_env("VINTRELA_PICKER_ANSWER", "cancel");
    c = test::call(app, "pick_dir", args, state, window);
    EXPECT_EQ(c.answers, std::vector<Answer>{kNull});
    // A non-string current is refused even when a window is present.
    c = test::call(app, "pick_dir", R"({"current":1})", state, window);
    EXPECT_EQ(c.answers, std::vector<Answer>{
                             refused("command pick_dir needs the argument current (a string)")});
}

// Whatever a page sends: no crash, one answer for a command and none otherwise, and BUSY set
// only while a worker runs.
TEST_F(Commands, BadInputFromThePage) {
    // A hundred thousand nested arrays, twenty thousand nested objects under dir, and a 1 MiB dir
    // with a 64 KiB current, to test depth and size limits.
    std::string deep(100000, '[');
    deep += std::string(100000, ']');
    std::string deep_object;
    for (int i = 0; i < 20000; ++i) deep_object += R"({"dir":)";
    deep_object += "1" + std::string(20000, '}');
    const std::string huge = R"({"dir":")" + std::string(1 << 20, 'a') + R"(","current":")" +
                             std::string(1 << 16, 'b') + R"("})";
    // Among these are malformed JSON, wrong types, nulls, invalid UTF-8, a duplicate key, a NUL
    // inside a string (14 bytes), a number that overflows a double and a lone surrogate. None
    // carries both a string dir and a boolean desktop.
    const std::string args[] = {
        "",
        "null",
        "[]",
        "42",
        "\"text\"",
        "{",
        "}",
        "{\"dir\":",
        "{\"desktop\":tru}",
        R"({"dir":5,"desktop":"yes","purge":"no","current":false})",
        R"({"dir":null,"desktop":null,"purge":null,"current":null})",
        R"({"dir":{"a":1},"desktop":[true],"purge":{},"current":[]})",
        "{\"dir\":\"\xff\xfe\",\"current\":\"\xc0\xaf\"}",
        deep,
        deep_object,
        huge,
        R"({"desktop":true,"desktop":1})",
        std::string("{\"dir\":\"a\0b\"}", 14),
        R"({"purge":1e999})",
        R"({"current":"\ud800"})",
    };
    // The six real command names, plus an unknown name, an empty one, an invalid byte and a 64 KiB
    // name.
    const std::string names[] = {
        "info",    "pick_dir", "start_install", "start_uninstall",        "launch", "quit",
        "unknown", "",         "\xff",          std::string(1 << 16, 'q')};
    // An installation exists, so any refusal of start_uninstall here comes from its arguments, not
    // from finding nothing to uninstall.
    install();
    for (const auto& name : names) {
        for (const auto& a : args) {
            // Cut short so that failures with the huge inputs stay readable.
            const std::string shown = name.substr(0, 20) + " " + a.substr(0, 40);
            auto c = run(name, a);
            EXPECT_EQ(c.answers.size(), c.handled ? 1u : 0u) << shown;
            // A successful answer to a start command would mean a worker began on bad input.
            if (!c.answers.empty() && c.answers[0] && name.starts_with("start_")) {
                ADD_FAILURE() << "a worker started for " << shown;
            }
            EXPECT_FALSE(BUSY.load()) << shown;
        }
    }
    // No worker reported a result over all 200 calls.
    EXPECT_TRUE(app.payloads("result").empty());
}

}  // namespace
}  // namespace vintrela
