// The shell probe: runs the real shell with a small page of its own and reports, line by line,
// what the page and the native side found. Exit code 3 when every check passed (so that the
// exit code given to the shell is seen to arrive), 1 otherwise.
//
//   shell_probe PAGE_DIR DATA_DIR
#include <brotli/encode.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <thread>

#include "platform/process.h"
#include "shell/assets.h"
#include "shell/shell.h"

namespace fs = std::filesystem;
using namespace vintrela::shell;
using json = nlohmann::json;

namespace {

// Global state shared by the command handler, the checks and main. It holds the page files as read
// and their brotli forms given to the shell, the counts that decide the exit code, the vetoed
// close requests, and whether each window has reported done.
struct Probe {
    fs::path page;
    std::map<std::string, std::vector<std::uint8_t>> plain;       // key → file bytes
    std::map<std::string, std::vector<std::uint8_t>> compressed;  // key → brotli stream
    int failures = 0;
    int passes = 0;
    // Counted by the window event handler, which vetoes each close request, and reported to the
    // page through native_state.
    int close_requests = 0;
    // Counted in the run callback, where each exit event is printed with this running count.
    int exit_events = 0;
    bool main_done = false, other_done = false;
    GtkWindow* main_window = nullptr;
};

Probe probe;

// Prints one PASS or FAIL line and flushes at once, so the lines already written survive the
// std::_Exit of the timeout.
void check(const std::string& name, bool ok, const std::string& detail = "") {
    (ok ? probe.passes : probe.failures)++;
    std::printf("%s %s%s%s\n", ok ? "PASS" : "FAIL", name.c_str(), detail.empty() ? "" : ": ",
                detail.c_str());
    std::fflush(stdout);
}

std::vector<std::uint8_t> read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    // Reads the whole file as bytes; a file that cannot be opened gives an empty vector.
    return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<std::uint8_t> brotli(const std::vector<std::uint8_t>& data) {
    // BrotliEncoderMaxCompressedSize bounds the output. size goes in as the buffer's capacity and
    // comes back as the bytes written, and the vector is cut to it.
    std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(data.size()) + 16);
    std::size_t size = out.size();
    BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                          data.size(), data.data(), &size, out.data());
    out.resize(size);
    return out;
}

std::vector<std::uint8_t> unbase64(const std::string& text) {
    // EVP_DecodeBlock writes three bytes per four characters and counts the bytes that padding
    // stands for, so each trailing '=' is taken off. Eight characters ending in "==" count 6 bytes
    // and keep 4. Text it cannot decode gives an empty vector.
    std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
    const int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                  static_cast<int>(text.size()));
    if (n < 0) return {};
    std::size_t size = static_cast<std::size_t>(n);
    for (auto it = text.rbegin(); it != text.rend() && *it == '='; ++it) --size;
    out.resize(size);
    return out;
}

// The base policy handed to the shell. check_served expects the shell to add a script-src with
// both script hashes on HTML responses.
constexpr const char* CSP =
    "default-src 'self'; style-src 'self' 'unsafe-inline'; connect-src 'self'";

// Reports the window as GTK and the X server see it, for the page to compare with what its window
// operations did. Without a GDK window, position, maximized and mapped keep their defaults.
json native_state(GtkWindow* window) {
    int width = 0, height = 0, x = 0, y = 0;
    gtk_window_get_size(window, &width, &height);
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
    bool maximized = false, mapped = false;
    if (gdk) {
        gdk_window_get_root_origin(gdk, &x, &y);
        maximized = gdk_window_get_state(gdk) & GDK_WINDOW_STATE_MAXIMIZED;
        // What the display server says: a hidden window may have its X window already, unmapped.
        XWindowAttributes attributes;
        // Only X11 windows are asked; any map state other than IsUnmapped counts as mapped.
        if (GDK_IS_X11_WINDOW(gdk) &&
            XGetWindowAttributes(GDK_WINDOW_XDISPLAY(gdk), GDK_WINDOW_XID(gdk), &attributes))
            mapped = attributes.map_state != IsUnmapped;
    }
    return {{"visible", static_cast<bool>(gtk_widget_get_visible(GTK_WIDGET(window)))},
            {"mapped", mapped},
            {"title", gtk_window_get_title(window)},
            {"width", width},
            {"height", height},
            {"x", x},
            {"y", y},
            {"maximized", maximized},
            {"close_requests", probe.close_requests}};
}

void check_served(const json& args) {
    const std::string path = args.value("path", "");
    // Query and fragment are cut off. Any path with no page file, such as "/app?x=1" becoming
    // "/app", must be served index.html, as must "/".
    std::string key = path.substr(0, path.find_first_of("?#"));
    if (key == "/" || !probe.plain.contains(key)) key = "/index.html";
    // The page sends the fetched body as base64. It must equal the uncompressed file, although the
    // assets were given to the shell compressed.
    const auto body = unbase64(args.value("body", ""));
    check("served bytes of " + path, body == probe.plain[key], key);
    const std::string type = args["type"].is_string() ? args["type"].get<std::string>() : "";
    check("content type of " + path, type == content_type(key), type);
    const std::string csp = args["csp"].is_string() ? args["csp"].get<std::string>() : "(none)";
    // HTML responses must carry the base policy plus script-src with both hashes, in the order set
    // in main. Any other type must carry no policy header, shown as "(none)".
    if (is_html(key)) {
        const std::string expected = std::string(CSP) + "; script-src 'self' " +
                                     sha256_source(probe.plain["/other.js"]) + " " +
                                     sha256_source(probe.plain["/probe.js"]);
        check("policy header of " + path, csp == expected, csp + " | expected " + expected);
    } else {
        check("no policy header on " + path, csp == "(none)", csp);
    }
}

// Runs after each window reports and exits only once both have. The code is 3 only if nothing
// failed and something passed, so a run with no checks fails.
void finish_when_done(const AppHandle& app) {
    if (!probe.main_done || !probe.other_done) return;
    const int code = probe.failures == 0 && probe.passes > 0 ? 3 : 1;
    std::printf("%d passed, %d failed\n", probe.passes, probe.failures);
    app.exit(code);
    app.exit(5);  // a second request changes nothing
}

std::string arg(const Invoke& invoke, std::string_view key) {
    // A missing argument, or one that is not text, reads as empty.
    return invoke.string_arg(key).value_or("");
}

// Handles the page's own commands and returns false for any other name. Each branch resolves or
// rejects, except drop, which leaves its call unanswered.
bool commands(Invoke& invoke) {
    const std::string& name = invoke.name();
    GtkWindow* window =
        invoke.window() ? static_cast<GtkWindow*>(invoke.window()->native) : nullptr;
    if (name == "whoami") {
        invoke.resolve(json(invoke.window() ? invoke.window()->label : "").dump());
    } else if (name == "report") {
        check(arg(invoke, "name"), invoke.bool_arg("ok").value_or(false), arg(invoke, "detail"));
        invoke.resolve("null");
    } else if (name == "native_state") {
        invoke.resolve(native_state(window).dump());
    } else if (name == "served") {
        json args = {{"path", arg(invoke, "path")}, {"body", arg(invoke, "body")}};
        // An absent csp argument becomes JSON null, which check_served shows as "(none)"; a
        // present but empty one stays a string.
        args["csp"] = invoke.string_arg("csp") ? json(arg(invoke, "csp")) : json();
        args["type"] = arg(invoke, "type");
        check_served(args);
        invoke.resolve("null");
    } else if (name == "echo") {
        const auto* state = invoke.state<std::string>();
        // The string given to builder.state in main must be reachable from a command.
        check("the state store reaches commands", state && *state == "probe state");
        invoke.resolve(json{{"text", arg(invoke, "text")}}.dump());
    } else if (name == "drop") {
        // Taken, and never answered.
    } else if (name == "fail") {
        invoke.reject("it failed");
    } else if (name == "emit_from_thread") {
        AppHandle app = invoke.app();
        // Emits from a second thread and joins it before resolving, so all three emits have been
        // made before the call answers. A payload that is not valid JSON must be refused.
        std::thread([app] {
            for (int n = 0; n < 3; ++n) app.emit("ping", json{{"n", n}}.dump());
            check("an event that is not JSON is refused", !app.emit("ping", "{oops").has_value());
        }).join();
        invoke.resolve("null");
    } else if (name == "drag") {
        // The press goes through the display server as a person's would.
        int ox = 0, oy = 0;
        gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(window)), &ox, &oy);
        // Offsets are relative to the window's origin, and the leading "0" makes an empty argument
        // read as 0.
        const int x = ox + std::stoi("0" + arg(invoke, "x")),
                  y = oy + std::stoi("0" + arg(invoke, "y"));
        // Presses the primary button, moves twice with pauses, then releases. A start_dragging
        // call made by the page meanwhile thus has a held press to act on.
        const std::string script =
            "xdotool mousemove --sync " + std::to_string(x) + " " + std::to_string(y) +
            " mousedown 1; sleep 0.5; xdotool mousemove " + std::to_string(x + 40) + " " +
            std::to_string(y + 30) + "; sleep 0.5; xdotool mousemove " + std::to_string(x + 60) +
            " " + std::to_string(y + 50) + "; sleep 0.5; xdotool mouseup 1";
        const char* command[] = {"/bin/sh", "-c", script.c_str(), nullptr};
        GError* error = nullptr;
        // Spawned without waiting, so the command resolves before the pointer sequence runs; only
        // a failed spawn rejects.
        if (!g_spawn_async(nullptr, const_cast<char**>(command), nullptr, G_SPAWN_DEFAULT, nullptr,
                           nullptr, nullptr, &error)) {
            invoke.reject(error->message);
            g_error_free(error);
        } else {
            invoke.resolve("null");
        }
    } else if (name == "other_done") {
        // other_done comes from the second window and finish from main, and whichever arrives
        // second ends the run.
        probe.other_done = true;
        invoke.resolve("null");
        finish_when_done(invoke.app());
    } else if (name == "finish") {
        probe.main_done = true;
        invoke.resolve("null");
        finish_when_done(invoke.app());
    } else {
        return false;
    }
    return true;
}

// The web view's processes get Mesa's cache folder in the data folder; a program launched for
// the user (the product, through start_detached) must not, since that folder goes with the exit
// cleanup. The program writes what it got into a file beside the data folder.
void check_launch_environment(const fs::path& data) {
    // The shell must have set this in its own process, pointing at the data folder given on the
    // command line.
    const char* ours = std::getenv("MESA_SHADER_CACHE_DIR");
    check("the web view's processes get Mesa's cache in the data folder",
          ours && fs::path(ours) == data, ours ? ours : "(unset)");
    const fs::path seen = data.parent_path() / "launched-environment";
    // The launched shell writes its environment one variable per line into a .part file and then
    // renames it, so the file appears only when complete.
    const std::string script =
        "tr '\\0' '\\n' </proc/self/environ >\"$1.part\" && mv \"$1.part\" \"$1\"";
    auto started = vintrela::platform::start_detached(
        "/bin/sh", {"-c", script, "sh", seen.string()}, data.parent_path());
    check("a program is launched", started.has_value(), started ? "" : started.error().text);
    // Waits up to 1000 times 10 ms, ten seconds, for the file.
    for (int i = 0; i < 1000 && !fs::exists(seen); ++i) g_usleep(10000);
    std::ifstream in(seen);
    std::string line, found = "(unset)";
    bool read = false;
    while (std::getline(in, line)) {
        read = true;
        // 22 is the length of "MESA_SHADER_CACHE_DIR=", so what remains is the value; with no such
        // line, found stays "(unset)".
        if (line.starts_with("MESA_SHADER_CACHE_DIR=")) found = line.substr(22);
    }
    // A file that could not be read fails this check instead of passing as unset.
    check("a launched program does not get the web view's cache folder",
          read && found != data.string(), found);
}

}  // namespace

int main(int argc, char** argv) {
    // The probe's own exit codes are 2 for usage and 4 for a failed build; 3 or 1 are requested
    // through app.exit.
    if (argc < 3) {
        std::fprintf(stderr, "usage: shell_probe PAGE_DIR DATA_DIR\n");
        return 2;
    }
    probe.page = argv[1];
    const fs::path data = argv[2];

    AppContext context;
    context.config.product_name = "Probe";
    context.config.version = "1.2.3";
    context.config.identifier = "dev.quorbel.vintrela.probe";
    context.config.csp = CSP;
    context.bridge_script = bridge_script();
    // Every regular file under the page folder becomes an asset keyed "/" plus its relative path
    // and stored compressed. The plain bytes are kept to check what is served.
    for (const auto& entry : fs::recursive_directory_iterator(probe.page)) {
        if (!entry.is_regular_file()) continue;
        const std::string key = "/" + fs::relative(entry.path(), probe.page).generic_string();
        probe.plain[key] = read_file(entry.path());
        probe.compressed[key] = brotli(probe.plain[key]);
    }
    for (const auto& [key, bytes] : probe.compressed) context.assets.files[key] = bytes;
    // The order of these hashes is the order check_served expects in script-src.
    context.assets.script_hashes = {sha256_source(probe.plain["/other.js"]),
                                    sha256_source(probe.plain["/probe.js"])};
    // index.html is listed with no inline script hashes.
    context.assets.inline_hashes["/index.html"] = {};
    // The same grant as in the permissions test, for main only, so the other window gets none of
    // these operations.
    context.granted = {{std::string(CORE_DEFAULT), "main"},
                       {std::string(OP_WINDOW_SHOW), "main"},
                       {std::string(OP_WINDOW_MINIMIZE), "main"},
                       {std::string(OP_WINDOW_CLOSE), "main"},
                       {std::string(OP_WINDOW_START_DRAGGING), "main"}};
    // Two by two pixels in 16 bytes, four per pixel; setup checks that the default icon has these
    // dimensions.
    context.default_icon = Icon{2, 2, std::vector<std::uint8_t>(16, 0x80)};

    AppBuilder builder;
    builder.state(std::string("probe state"))
        .commands([](Invoke& invoke) { return commands(invoke); })
        .setup([data](Runtime& runtime) -> std::expected<void, std::string> {
            // Both windows load index.html hidden, and setup fails as soon as either build fails.
            for (const char* label : {"main", "other"}) {
                auto window = WindowBuilder(runtime, label, "index.html")
                                  .title(std::string("Probe ") + label)
                                  .inner_size(480, 320)
                                  .resizable(false)
                                  .maximizable(false)
                                  .decorations(false)
                                  .shadow(true)
                                  .visible(false)
                                  .centered()
                                  .background_color({0x11, 0x10, 0x0f, 0xff})
                                  .webview_background_color({0x11, 0x10, 0x0f, 0xff})
                                  .data_directory(data)
                                  .build();
                if (!window) return std::unexpected(window.error());
                if (std::string(label) == "main")
                    probe.main_window = static_cast<GtkWindow*>(window->native);
            }
            // The returned list is the caller's to free, and g_list_free frees only its cells.
            GList* icons = gtk_window_get_default_icon_list();
            check("the default icon is set",
                  icons && gdk_pixbuf_get_width(GDK_PIXBUF(icons->data)) == 2 &&
                      gdk_pixbuf_get_height(GDK_PIXBUF(icons->data)) == 2);
            g_list_free(icons);
            // A third window reusing the label "main" must be refused.
            auto again = WindowBuilder(runtime, "main", "index.html").visible(false).build();
            check("a second window with the same label is refused", !again.has_value());
            check_launch_environment(data);
            // Nothing may hang the run: a probe that stalls fails (after long enough for a
            // loaded machine).
            g_timeout_add_seconds(
                300,
                [](gpointer) -> gboolean {
                    check("the probe finished in time", false);
                    std::fflush(stdout);
                    std::_Exit(1);
                },
                nullptr);
            return {};
        })
        .on_window_event([](const AppHandle&, const WindowRef&, WindowEvent& event) {
            // Every close request is counted and vetoed, so window:close from the page leaves the
            // window open, and the page reads the count through native_state.
            if (event.kind != WindowEvent::Kind::close_requested) return;
            probe.close_requests++;
            event.veto();
        });
    auto app = builder.build(std::move(context));
    if (!app) {
        std::printf("build failed: %s\n", app.error().c_str());
        return 4;
    }
    // Each exit event prints its running count, so the output shows how many arrive for the two
    // exit requests.
    app->run([](const AppHandle&, RunEvent event) {
        if (event == RunEvent::exit) {
            probe.exit_events++;
            std::printf("exit event %d\n", probe.exit_events);
        }
    });
}
