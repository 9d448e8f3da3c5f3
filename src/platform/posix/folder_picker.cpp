#include "platform/folder_picker.h"

#include <gtk/gtk.h>
#include <limits.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "base/product.h"
#include "base/text.h"
#include "platform/env.h"

namespace vintrela::platform {

std::optional<std::filesystem::path> choose_folder(
    void* owner, const std::optional<std::filesystem::path>& start) {
    // Host only: tests script the answer and see where the dialog would have opened.
    if (auto scripted = env_var("VINTRELA_PICKER_ANSWER")) {
        std::string line = std::string(PRODUCT_NAME) + ": folder picker at " +
                           (start ? start->native() : std::string("nothing")) + "\n";
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fflush(stderr);
        if (*scripted == "cancel") return std::nullopt;
        return std::filesystem::path(*scripted);
    }
    if (!gtk_init_check(nullptr, nullptr)) return std::nullopt;

    GtkWindow* parent = owner && GTK_IS_WINDOW(owner) ? GTK_WINDOW(owner) : nullptr;
    GtkWidget* dialog = gtk_file_chooser_dialog_new(
        nullptr, parent, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Cancel", GTK_RESPONSE_CANCEL,
        "_Select", GTK_RESPONSE_ACCEPT, nullptr);
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(dialog), TRUE);
    // Failing to open at the start folder is no failure: the dialog opens where it would.
    if (start) gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), start->c_str());

    std::optional<std::filesystem::path> chosen;
    if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
        if (gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
            chosen = std::filesystem::path(name);
            g_free(name);
        }
    }
    gtk_widget_destroy(dialog);
    // Let the dialog leave the screen before the caller goes on.
    while (gtk_events_pending()) gtk_main_iteration();
    return chosen;
}

bool names_existing_folder(std::string_view text) {
    // The system refuses a path of PATH_MAX bytes or more (ENAMETOOLONG) without looking.
    if (text.empty() || text.size() >= PATH_MAX || text.find('\0') != std::string_view::npos) {
        return false;
    }
    const std::string path(text);
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace vintrela::platform
