/*
 * Tests the installer's message box with no desktop and on a real display. With DISPLAY and
 * WAYLAND_DISPLAY unset, `message_box` picks its Russian or its English text by the interface
 * language and writes it as one "Vintrela: " line to standard error. A box answered that way
 * returns false unless VINTRELA_MSGBOX_ANSWER scripts an answer. The display test forks a child
 * that starts GTK and sets a timer to find the shown dialog. The timer records the dialog's title,
 * type and buttons, and answers it, and the child sends that report and the result back through a
 * pipe.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "main/message_box.h"
#include "platform/message_box.h"
#include "support/stand_in.h"
#include "support/stderr_capture.h"

namespace vintrela {
namespace {
using test::StderrCapture;

// Our line of what went to standard error: the last one (GTK may warn before it, e.g. about a
// locale that the host has not generated).
std::string last_line(const std::string& text) {
    // Text that is empty or does not end in a newline is returned whole. Otherwise the search
    // starts one character before the final newline, so "warn\nVintrela: x\n" yields "Vintrela:
    // x\n", and a single line with no earlier newline is returned whole.
    if (text.empty() || text.back() != '\n') return text;
    const auto start = text.rfind('\n', text.size() - 2);
    return start == std::string::npos ? text : text.substr(start + 1);
}

// No display and no scripted answer: what the host shows with no desktop.
void no_display(test::StandIn& machine) {
    // LANGUAGE, LC_ALL and LC_MESSAGES are unset as well, so the LANG that each test writes alone
    // decides the language.
    machine.set_env("DISPLAY", std::nullopt);
    machine.set_env("WAYLAND_DISPLAY", std::nullopt);
    machine.set_env("VINTRELA_MSGBOX_ANSWER", std::nullopt);
    machine.set_env("LANGUAGE", std::nullopt);
    machine.set_env("LC_ALL", std::nullopt);
    machine.set_env("LC_MESSAGES", std::nullopt);
}

// The Russian text is expected for the ru, be and uk interface languages, including "ru_BY", which
// maps to "be". Every other language, including German and Portuguese, gets the English text. The
// call returns false because there is neither a display nor a scripted answer.
TEST(MessageBox, TheTextFollowsTheInterfaceLanguage) {
    test::StandIn machine;
    no_display(machine);
    struct Case {
        const char* lang;
        const char* shown;
    } cases[] = {
        {"ru_RU.UTF-8", "Установить?"},
        {"be_BY.UTF-8", "Установить?"},
        {"ru_BY.UTF-8", "Установить?"},
        {"uk_UA.UTF-8", "Установить?"},
        {"de_DE.UTF-8", "Install?"},
        {"pt_BR.UTF-8", "Install?"},
        {"C", "Install?"},
    };
    for (const auto& c : cases) {
        machine.set_env("LANG", c.lang);
        StderrCapture err(machine.temp() / "stderr.txt");
        EXPECT_FALSE(message_box("Установить?", "Install?", true)) << c.lang;
        EXPECT_EQ(last_line(err.text()), std::string("Vintrela: ") + c.shown + "\n") << c.lang;
    }
}

TEST(MessageBox, WithoutADisplayTheTextIsOneLine) {
    test::StandIn machine;
    no_display(machine);
    StderrCapture err(machine.temp() / "stderr.txt");
    // Each carriage return and each line feed becomes one blank, which is why "\r\n" leaves two
    // blanks between "second" and "third".
    EXPECT_FALSE(platform::show_message_box("first\nsecond\r\nthird", false));
    EXPECT_EQ(last_line(err.text()), "Vintrela: first second  third\n");
}

// "yes" is matched regardless of case, and it returns true only when the box asks a question. Any
// other answer, or any answer to a box that asks nothing, gives false. The English line is printed
// in every case, because LANG "de_AT" maps to English.
TEST(MessageBox, AScriptedAnswer) {
    test::StandIn machine;
    no_display(machine);
    machine.set_env("LANG", "de_AT.UTF-8");
    struct Case {
        const char* answer;
        bool question;
        bool result;
    } cases[] = {
        {"yes", true, true},   {"YES", true, true},  {"no", true, false},
        {"yes", false, false}, {"no", false, false}, {"maybe", true, false},
    };
    for (const auto& c : cases) {
        machine.set_env("VINTRELA_MSGBOX_ANSWER", c.answer);
        StderrCapture err(machine.temp() / "stderr.txt");
        EXPECT_EQ(message_box("Да?", "Yes?", c.question), c.result) << c.answer << c.question;
        EXPECT_EQ(err.text(), "Vintrela: Yes?\n");
    }
}

// What the test saw of a box shown on a real display, and how it answered it.
struct Seen {
    std::string report;
    // For example, 0 tests what the default button does, while GTK_RESPONSE_NO presses the "no"
    // answer directly.
    int answer;  // 0 activate the default button, else the response to give
};

// Runs as a GLib timeout. When several visible message dialogs are open, the last one in the list
// is chosen. Returning G_SOURCE_CONTINUE while no box is up makes GLib call the function again 50
// ms later. Once a box is found, it is reported and answered, and G_SOURCE_REMOVE stops the timer
// so that it fires only once.
gboolean answer_box(gpointer data) {
    auto* seen = static_cast<Seen*>(data);
    GList* windows = gtk_window_list_toplevels();
    GtkWidget* box = nullptr;
    for (GList* w = windows; w; w = w->next) {
        if (GTK_IS_MESSAGE_DIALOG(w->data) && gtk_widget_get_visible(GTK_WIDGET(w->data))) {
            box = GTK_WIDGET(w->data);
        }
    }
    g_list_free(windows);
    if (!box) return G_SOURCE_CONTINUE;
    GtkMessageType type = GTK_MESSAGE_OTHER;
    g_object_get(box, "message-type", &type, nullptr);
    GtkDialog* dialog = GTK_DIALOG(box);
    GtkWidget* yes = gtk_dialog_get_widget_for_response(dialog, GTK_RESPONSE_YES);
    GtkWidget* no = gtk_dialog_get_widget_for_response(dialog, GTK_RESPONSE_NO);
    GtkWidget* ok = gtk_dialog_get_widget_for_response(dialog, GTK_RESPONSE_OK);
    // The report is compared as one whole string. It holds the title, the message type, which of
    // the yes, no and ok responses have a button, and whether the yes button is the default.
    seen->report = std::string("title=") + gtk_window_get_title(GTK_WINDOW(box)) + " type=" +
                   (type == GTK_MESSAGE_QUESTION ? "question"
                    : type == GTK_MESSAGE_ERROR  ? "error"
                                                 : "other") +
                   " yes=" + (yes ? "1" : "0") + " no=" + (no ? "1" : "0") +
                   " ok=" + (ok ? "1" : "0") +
                   " yes_default=" + (yes && gtk_widget_has_default(yes) ? "1" : "0");
    if (seen->answer == 0) {
        gtk_window_activate_default(GTK_WINDOW(box));
    } else {
        gtk_dialog_response(dialog, seen->answer);
    }
    return G_SOURCE_REMOVE;
}

// Runs in a child process so that this test process never opens the display.
std::string show_and_answer(bool question, int answer) {
    int out[2];
    if (::pipe(out) != 0) return "pipe failed";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(out[0]);
        ::alarm(30);
        ::unsetenv("VINTRELA_MSGBOX_ANSWER");
        Seen seen{"no box seen", answer};
        if (!gtk_init_check(nullptr, nullptr)) ::_exit(2);
        g_timeout_add(50, answer_box, &seen);
        const bool result = platform::show_message_box("Текст", question);
        const std::string text = seen.report + " result=" + (result ? "true" : "false");
        if (::write(out[1], text.data(), text.size()) < 0) ::_exit(3);
        ::_exit(0);
    }
    ::close(out[1]);
    // The parent closed its own write end first, so this loop ends at EOF once the child exits.
    std::string text;
    char buf[256];
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) text.append(buf, n);
    ::close(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // A crash, a timeout or a nonzero exit appends a marker, so the comparison fails and shows
    // why.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) text += " (child failed)";
    return text;
}

TEST(MessageBoxOnDisplay, ARealBoxIsShownAndAnswered) {
    // With no display, the test is skipped, unless VINTRELA_REQUIRE_DISPLAY asks for a failure
    // instead.
    if (!std::getenv("DISPLAY")) {
        if (std::getenv("VINTRELA_REQUIRE_DISPLAY")) FAIL() << "no display";
        GTEST_SKIP() << "no display";
    }
    EXPECT_EQ(show_and_answer(true, 0),
              "title=Vintrela type=question yes=1 no=1 ok=0 yes_default=1 result=true");
    EXPECT_EQ(show_and_answer(true, GTK_RESPONSE_NO),
              "title=Vintrela type=question yes=1 no=1 ok=0 yes_default=1 result=false");
    EXPECT_EQ(show_and_answer(false, GTK_RESPONSE_OK),
              "title=Vintrela type=error yes=0 no=0 ok=1 yes_default=0 result=false");
}

}  // namespace
}  // namespace vintrela
