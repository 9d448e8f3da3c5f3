#include "platform/message_box.h"

#include <gtk/gtk.h>

#include <cstdio>
#include <string>

#include "base/product.h"
#include "base/text.h"
#include "platform/env.h"

namespace vintrela::platform {

namespace {

// Where no box can be shown the text still reaches whoever started the program: one line on
// standard error.
void print_text(std::string_view text) {
    std::string line = std::string(PRODUCT_NAME) + ": ";
    for (char c : text) line += (c == '\n' || c == '\r') ? ' ' : c;
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

}  // namespace

bool show_message_box(std::string_view text, bool question) {
    // Host only: tests script the answer and no box is shown.
    if (auto scripted = env_var("VINTRELA_MSGBOX_ANSWER")) {
        print_text(text);
        return question && ascii_iequals(*scripted, "yes");
    }
    if (!gtk_init_check(nullptr, nullptr)) {
        print_text(text);
        return false;  // as a declined question
    }
    const std::string shown = sanitize_utf8(text);  // GTK takes valid UTF-8 only
    GtkWidget* dialog = gtk_message_dialog_new(
        nullptr, GTK_DIALOG_MODAL, question ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_ERROR,
        question ? GTK_BUTTONS_YES_NO : GTK_BUTTONS_OK, "%s", shown.c_str());
    const std::string title(PRODUCT_NAME);
    gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
    if (question) gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_YES);
    const gint response = gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
    // Let the box actually leave the screen before the caller goes on.
    while (gtk_events_pending()) gtk_main_iteration();
    return question && response == GTK_RESPONSE_YES;
}

}  // namespace vintrela::platform
