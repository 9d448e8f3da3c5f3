/* The floor for the setup window's start: the least a WebKitGTK window of the same kind does.
 * 880 x 560, frameless, not resizable, software rendering, everything WebKit keeps (and Mesa's
 * shader cache) in one data folder, as our shell sets them; no scheme, no scripts, no bridge.
 * The window is shown once an empty page has loaded.
 *
 *   bare_window TITLE DATA_FOLDER
 */
#include <gtk/gtk.h>
#include <stdlib.h>
#include <webkit2/webkit2.h>

static void on_load(WebKitWebView* view, WebKitLoadEvent event, gpointer window) {
    (void)view;
    if (event == WEBKIT_LOAD_FINISHED) gtk_widget_show(GTK_WIDGET(window));
}

int main(int argc, char** argv) {
    if (argc != 3) {
        g_printerr("usage: bare_window TITLE DATA_FOLDER\n");
        return 2;
    }
    const char* folder = argv[2];
    setenv("MESA_SHADER_CACHE_DIR", folder, 1);
    gtk_init(NULL, NULL);

    WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
        "base-data-directory", folder, "base-cache-directory", folder, NULL);
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    GtkWidget* view = GTK_WIDGET(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings, NULL));
    g_object_unref(settings);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), argv[1]);
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
    gtk_widget_set_size_request(view, 880, 560);
    gtk_container_add(GTK_CONTAINER(window), view);
    gtk_widget_show(view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load), window);
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), "", NULL);
    gtk_main();
    return 0;
}
