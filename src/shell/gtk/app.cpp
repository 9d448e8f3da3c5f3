// The shell on WebKitGTK 4.1 and GTK 3: the application, its loop, its windows, the asset scheme
// and the native side of the bridge.
//
// Everything here runs on the UI thread (the thread that built the application and runs its
// loop) except the two AppHandle hooks and the command responders, which queue their work onto
// the loop with g_idle_add.
//
// Frameless windows and the shadow: GTK 3 on X11 leaves the drop shadow of a window without
// decorations to a compositing window manager; the shell keeps the setting and draws nothing of
// its own, since a client-side shadow would need a transparent margin around the inner size.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "base/text.h"
#include "platform/process.h"
#include "shell/app_parts.h"
#include "shell/assets.h"
#include "shell/permissions.h"
#include "shell/shell.h"

namespace vintrela::shell {

namespace {

constexpr const char* CHANNEL_NAME = "vintrela";

using json = nlohmann::json;

std::string dump(const json& value) {
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

// A page under the asset origin: "vintrela://localhost/..." exactly, no other host or port.
bool is_local_uri(const char* uri) {
    if (!uri) return false;
    const std::string_view text(uri);
    return text.starts_with(ASSET_ORIGIN) &&
           (text.size() == ASSET_ORIGIN.size() || text[ASSET_ORIGIN.size()] == '/');
}

// The request path below the origin, without query or fragment.
std::string path_of(std::string_view uri) {
    std::string_view rest = uri.substr(ASSET_ORIGIN.size());
    const auto end = rest.find_first_of("?#");
    if (end != std::string_view::npos) rest = rest.substr(0, end);
    return std::string(rest.empty() ? "/" : rest);
}

GdkRGBA to_gdk(Rgba c) {
    return GdkRGBA{c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0};
}

}  // namespace

struct WindowBuilder::Settings {
    std::string label;
    std::string start_page;
    std::string title;
    double width = 800, height = 600;
    bool resizable = true, maximizable = true, decorations = true, shadow = true, visible = true;
    bool centered = false;
    std::optional<Rgba> background, webview_background;
    std::optional<std::filesystem::path> data_directory;
};

// One window of ours with its web view. Lives until the process ends or the window is destroyed.
struct NativeWindow {
    App::Core* core = nullptr;
    std::string label;
    GtkWindow* window = nullptr;
    WebKitWebView* view = nullptr;
    bool maximizable = true;
    bool minimized = false;
    bool destroyed = false;  // GTK has let go of the window; the record goes soon after
    // The last primary press in the web view: a window drag starts from it, with its time.
    struct Press {
        bool held = false;
        double x_root = 0, y_root = 0;
        guint32 time = 0;
    } press;
    std::set<std::string> listened;  // event names this window's page listens for

    WindowRef ref() const { return WindowRef{label, window}; }
    bool local_page() const { return !destroyed && is_local_uri(webkit_web_view_get_uri(view)); }
};

// The loop's side of the handles: the core while it exists.
struct Channel {
    std::mutex mutex;
    App::Core* core = nullptr;
};

struct App::Core {
    AppContext context;
    AppBuilder::Parts parts;
    std::shared_ptr<Channel> channel = std::make_shared<Channel>();
    AppHandle handle;
    Runtime* runtime = nullptr;
    std::thread::id ui_thread = std::this_thread::get_id();
    std::vector<std::unique_ptr<NativeWindow>> windows;
    std::map<std::string, WebKitWebContext*> web_contexts;  // by data folder; "" keeps nothing
    RunEventHandler run_handler;
    std::optional<int> exit_code;
    bool exit_sent = false;

    ~Core() {
        std::lock_guard lock(channel->mutex);
        channel->core = nullptr;
    }

    NativeWindow* find(std::string_view label) {
        for (auto& w : windows)
            if (w->label == label && !w->destroyed) return w.get();
        return nullptr;
    }

    void request_exit(int code) {
        if (exit_code) return;
        exit_code = code;
        if (gtk_main_level() > 0) gtk_main_quit();
    }

    // Hands the event to the listeners of every local page that listens for it.
    void deliver(const std::string& event, const std::string& payload) {
        for (auto& w : windows) {
            if (!w->listened.contains(event) || !w->local_page()) continue;
            GVariantBuilder args;
            g_variant_builder_init(&args, G_VARIANT_TYPE("a{sv}"));
            g_variant_builder_add(&args, "{sv}", "event", g_variant_new_string(event.c_str()));
            g_variant_builder_add(&args, "{sv}", "payload", g_variant_new_string(payload.c_str()));
            webkit_web_view_call_async_javascript_function(
                w->view, "window.__vintrelaDispatch(event, payload);", -1,
                g_variant_builder_end(&args), nullptr, nullptr, nullptr, nullptr, nullptr);
        }
    }

    void window_event(NativeWindow& w, WindowEvent& event) {
        if (!parts.on_window_event) return;
        try {
            parts.on_window_event(handle, w.ref(), event);
        } catch (...) {
            // A throwing handler changes nothing of the window.
        }
    }

    WebKitWebContext* web_context(const std::optional<std::filesystem::path>& folder);
    std::expected<WindowRef, std::string> create_window(const WindowBuilder::Settings& s);
    void on_message(NativeWindow& w, JSCValue* value, WebKitScriptMessageReply* reply);
    Invoke::Answer run_operation(NativeWindow& w, const std::string& name, const json& args);
};

struct Runtime {
    App::Core* core = nullptr;
};

AppHandle handle_of(Runtime& runtime) {
    return runtime.core->handle;
}

// ---- work queued from any thread ---------------------------------------------------------------

namespace {

template <typename F>
void on_loop(F work) {
    auto* task = new std::function<void()>(std::move(work));
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        task, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

std::shared_ptr<const AppHandle::Hooks> make_hooks(std::shared_ptr<Channel> channel) {
    auto hooks = std::make_shared<AppHandle::Hooks>();
    hooks->emit = [channel](const std::string& event,
                            const std::string& payload) -> std::optional<std::string> {
        if (!json::accept(payload))
            return fill("the payload of {} is not JSON", {sanitize_utf8(event)});
        on_loop([channel, event, payload] {
            std::lock_guard lock(channel->mutex);
            if (channel->core) channel->core->deliver(event, payload);
        });
        return std::nullopt;
    };
    hooks->exit = [channel](int code) {
        on_loop([channel, code] {
            std::lock_guard lock(channel->mutex);
            if (channel->core) channel->core->request_exit(code);
        });
    };
    return hooks;
}

// ---- serving ------------------------------------------------------------------------------------

void serve(WebKitURISchemeRequest* request, gpointer data) {
    const AssetStore& store = static_cast<App::Core*>(data)->context.assets;
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    auto fail = [request](GIOErrorEnum code, const std::string& text) {
        GError* error = g_error_new_literal(G_IO_ERROR, code, text.c_str());
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
    };
    if (!is_local_uri(uri)) return fail(G_IO_ERROR_PERMISSION_DENIED, "not an address of the page");
    const auto key = find_asset(store, path_of(uri));
    if (!key) return fail(G_IO_ERROR_NOT_FOUND, "the page has no start page");
    auto bytes = decode_asset(store.files.at(*key));
    if (!bytes) return fail(G_IO_ERROR_INVALID_DATA, bytes.error());

    const std::string type = content_type(*key);
    GBytes* body = g_bytes_new(bytes->data(), bytes->size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(bytes->size()));
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    webkit_uri_scheme_response_set_content_type(response, type.substr(0, type.find(';')).c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", type.c_str());
    if (is_html(*key))
        soup_message_headers_append(
            headers, "Content-Security-Policy",
            csp_header(static_cast<App::Core*>(data)->context.config.csp, store, *key).c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(body);
}

// ---- window signals -----------------------------------------------------------------------------

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto& w = *static_cast<NativeWindow*>(data);
    WindowEvent event;
    event.kind = WindowEvent::Kind::close_requested;
    w.core->window_event(w, event);
    return event.vetoed() ? TRUE : FALSE;
}

void on_destroy(GtkWidget*, gpointer data) {
    auto* w = static_cast<NativeWindow*>(data);
    App::Core* core = w->core;
    WindowEvent event;
    event.kind = WindowEvent::Kind::destroyed;
    core->window_event(*w, event);
    w->destroyed = true;
    // The record goes once GTK is done with the window's signals.
    on_loop(
        [core, w] { std::erase_if(core->windows, [w](const auto& p) { return p.get() == w; }); });
}

gboolean on_focus(GtkWidget*, GdkEventFocus* focus, gpointer data) {
    auto& w = *static_cast<NativeWindow*>(data);
    WindowEvent event;
    event.kind = focus->in ? WindowEvent::Kind::focused : WindowEvent::Kind::blurred;
    w.core->window_event(w, event);
    return FALSE;
}

gboolean on_state(GtkWidget*, GdkEventWindowState* state, gpointer data) {
    auto& w = *static_cast<NativeWindow*>(data);
    w.minimized = (state->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
    // Not maximizable: whatever maximised the window, it goes back.
    if (!w.maximizable && (state->new_window_state & GDK_WINDOW_STATE_MAXIMIZED))
        gtk_window_unmaximize(w.window);
    return FALSE;
}

void on_realize(GtkWidget* widget, gpointer data) {
    auto& w = *static_cast<NativeWindow*>(data);
    // GDK_FUNC_ALL with others listed means all but those: no maximise from the window manager.
    if (!w.maximizable)
        gdk_window_set_functions(gtk_widget_get_window(widget),
                                 static_cast<GdkWMFunction>(GDK_FUNC_ALL | GDK_FUNC_MAXIMIZE));
}

gboolean on_press(GtkWidget*, GdkEventButton* button, gpointer data) {
    auto& press = static_cast<NativeWindow*>(data)->press;
    if (button->button != GDK_BUTTON_PRIMARY) return FALSE;
    if (button->type == GDK_BUTTON_PRESS)
        press = {true, button->x_root, button->y_root, button->time};
    return FALSE;
}

gboolean on_release(GtkWidget*, GdkEventButton* button, gpointer data) {
    if (button->button == GDK_BUTTON_PRIMARY) static_cast<NativeWindow*>(data)->press.held = false;
    return FALSE;
}

// Our pages only: a navigation or a new window anywhere else is refused, so that no remote
// page ever runs in a window of ours with the bridge's channel at hand.
gboolean on_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                   gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    auto* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION || !is_local_uri(uri)) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    return FALSE;
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value,
                           WebKitScriptMessageReply* reply, gpointer data) {
    auto& w = *static_cast<NativeWindow*>(data);
    w.core->on_message(w, value, reply);
    return TRUE;
}

}  // namespace

// ---- windows ------------------------------------------------------------------------------------

WebKitWebContext* App::Core::web_context(const std::optional<std::filesystem::path>& folder) {
    const std::string key = folder ? folder->string() : std::string();
    if (auto it = web_contexts.find(key); it != web_contexts.end()) return it->second;
    // Everything the web view keeps lives below its data folder, or nowhere.
    WebKitWebsiteDataManager* data =
        folder ? webkit_website_data_manager_new("base-data-directory", key.c_str(),
                                                 "base-cache-directory", key.c_str(), nullptr)
               : webkit_website_data_manager_new_ephemeral();
    WebKitWebContext* made = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    webkit_web_context_set_cache_model(made, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    const std::string scheme(ASSET_SCHEME);
    webkit_web_context_register_uri_scheme(made, scheme.c_str(), serve, this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(made);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
    web_contexts.emplace(key, made);
    return made;
}

std::expected<WindowRef, std::string> App::Core::create_window(const WindowBuilder::Settings& s) {
    if (s.label.empty()) return std::unexpected(std::string("a window needs a label"));
    if (find(s.label))
        return std::unexpected(fill("a window labelled {} exists already", {s.label}));
    if (!(s.width > 0 && s.height > 0 && s.width < 1e5 && s.height < 1e5))
        return std::unexpected(fill("the window {} has no usable size", {s.label}));

    // Mesa's shader cache would go to the user's cache folder: it follows the data folder. WebKit
    // opens its GL display (which reads this) when the first settings object is made. A program
    // launched for the user does not inherit it: the folder goes with the exit cleanup.
    if (s.data_directory)
        platform::set_own_env("MESA_SHADER_CACHE_DIR", s.data_directory->string());

    auto w = std::make_unique<NativeWindow>();
    w->core = this;
    w->label = s.label;
    w->maximizable = s.maximizable;

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    if (context.config.global_bridge && !context.bridge_script.empty()) {
        WebKitUserScript* script = webkit_user_script_new(
            context.bridge_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
            WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(content, script);
        webkit_user_script_unref(script);
        if (!webkit_user_content_manager_register_script_message_handler_with_reply(
                content, CHANNEL_NAME, nullptr)) {
            g_object_unref(content);
            return std::unexpected(std::string("the bridge's message channel cannot be opened"));
        }
        // One content manager per view: the signal's data names the calling window.
        g_signal_connect(content, "script-message-with-reply-received::vintrela",
                         G_CALLBACK(on_script_message), w.get());
    }

    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    // No GPU on the machines this runs on (virtual displays among them): software rendering.
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    w->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context",
                                           web_context(s.data_directory), "user-content-manager",
                                           content, "settings", settings, nullptr));
    g_object_unref(settings);
    g_object_unref(content);
    if (!w->view) return std::unexpected(fill("the web view of {} cannot be made", {s.label}));
    if (s.webview_background) {
        const GdkRGBA colour = to_gdk(*s.webview_background);
        webkit_web_view_set_background_color(w->view, &colour);
    }

    w->window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    if (!w->window) return std::unexpected(fill("the window {} cannot be made", {s.label}));
    gtk_window_set_title(w->window, s.title.c_str());
    gtk_window_set_decorated(w->window, s.decorations);
    gtk_window_set_resizable(w->window, s.resizable);
    const int width = static_cast<int>(s.width + 0.5), height = static_cast<int>(s.height + 0.5);
    gtk_window_set_default_size(w->window, width, height);
    // A window that cannot be resized takes the size its content asks for.
    if (!s.resizable) gtk_widget_set_size_request(GTK_WIDGET(w->view), width, height);
    if (s.background) {
        const Rgba c = *s.background;
        const std::string css = fill("window { background-color: rgba({}, {}, {}, {}); }",
                                     {std::to_string(c.r), std::to_string(c.g), std::to_string(c.b),
                                      std::to_string(c.a / 255.0)});
        GtkCssProvider* provider = gtk_css_provider_new();
        gtk_css_provider_load_from_data(provider, css.c_str(), -1, nullptr);
        gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(w->window)),
                                       GTK_STYLE_PROVIDER(provider),
                                       GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        g_object_unref(provider);
    }
    if (s.centered) {
        GdkDisplay* display = gdk_display_get_default();
        GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
        if (!monitor && gdk_display_get_n_monitors(display) > 0)
            monitor = gdk_display_get_monitor(display, 0);
        if (monitor) {
            GdkRectangle area;
            gdk_monitor_get_workarea(monitor, &area);
            gtk_window_move(w->window, area.x + (area.width - width) / 2,
                            area.y + (area.height - height) / 2);
        }
    }
    gtk_container_add(GTK_CONTAINER(w->window), GTK_WIDGET(w->view));

    NativeWindow* raw = w.get();
    g_signal_connect(w->window, "delete-event", G_CALLBACK(on_delete), raw);
    g_signal_connect(w->window, "destroy", G_CALLBACK(on_destroy), raw);
    g_signal_connect(w->window, "focus-in-event", G_CALLBACK(on_focus), raw);
    g_signal_connect(w->window, "focus-out-event", G_CALLBACK(on_focus), raw);
    g_signal_connect(w->window, "window-state-event", G_CALLBACK(on_state), raw);
    g_signal_connect(w->window, "realize", G_CALLBACK(on_realize), raw);
    g_signal_connect(w->view, "button-press-event", G_CALLBACK(on_press), raw);
    g_signal_connect(w->view, "button-release-event", G_CALLBACK(on_release), raw);
    g_signal_connect(w->view, "decide-policy", G_CALLBACK(on_policy), raw);
    (void)s.shadow;  // see the note at the top

    gtk_widget_show(GTK_WIDGET(w->view));
    if (s.visible) gtk_widget_show(GTK_WIDGET(w->window));
    const std::string page =
        std::string(ASSET_ORIGIN) + "/" +
        std::string(s.start_page.starts_with('/') ? s.start_page.substr(1) : s.start_page);
    webkit_web_view_load_uri(w->view, page.c_str());
    windows.push_back(std::move(w));
    return raw->ref();
}

// ---- the bridge's native side -------------------------------------------------------------------

void App::Core::on_message(NativeWindow& w, JSCValue* value, WebKitScriptMessageReply* reply) {
    // The reply may come later and from another thread: it goes back through the loop. A call
    // that is dropped without an answer is rejected rather than left pending in the page.
    struct Pending {
        WebKitScriptMessageReply* reply;
        JSCContext* js;
        std::thread::id ui;
        std::atomic<bool> answered = false;

        static void send(WebKitScriptMessageReply* reply, JSCContext* js, const std::string& text) {
            JSCValue* result = jsc_value_new_string(js, text.c_str());
            webkit_script_message_reply_return_value(reply, result);
            g_object_unref(result);
            webkit_script_message_reply_unref(reply);
            g_object_unref(js);
        }
        void answer(const std::string& text) {
            if (answered.exchange(true)) return;
            if (std::this_thread::get_id() == ui) return send(reply, js, text);
            on_loop([reply = reply, js = js, text] { send(reply, js, text); });
        }
        ~Pending() { answer("ethe call was dropped without an answer"); }
    };
    webkit_script_message_reply_ref(reply);
    auto pending = std::make_shared<Pending>(
        reply, JSC_CONTEXT(g_object_ref(jsc_value_get_context(value))), ui_thread);
    Invoke::Responder respond = [pending](Invoke::Answer answer) {
        pending->answer(answer ? "o" + *answer : "e" + answer.error());
    };

    json message;
    if (jsc_value_is_string(value)) {
        char* text = jsc_value_to_string(value);
        message = json::parse(text ? text : "", nullptr, false);
        g_free(text);
    }
    const auto field = [&](const char* key) -> std::optional<std::string> {
        if (!message.is_object()) return std::nullopt;
        const auto it = message.find(key);
        if (it == message.end() || !it->is_string()) return std::nullopt;
        return it->get<std::string>();
    };
    const auto kind = field("kind");
    const auto name = field("name");
    if (w.destroyed) return respond(Invoke::Answer(std::unexpect, "the window is gone"));
    if (!kind || !name || (*kind != "command" && *kind != "operation"))
        return respond(Invoke::Answer(std::unexpect, "not a call of the bridge"));
    // Calls count only from our own pages, whatever they ask for.
    if (!w.local_page())
        return respond(Invoke::Answer(
            std::unexpect, fill("{} is not allowed: the calling page is not a local page",
                                {sanitize_utf8(*name)})));
    const json args = message.contains("args") ? message["args"] : json::object();

    if (*kind == "operation") {
        const Caller caller{w.label, true};
        if (auto refused = check_operation(context.granted, *name, caller))
            return respond(Invoke::Answer(std::unexpect, *refused));
        return respond(run_operation(w, *name, args));
    }

    Invoke invoke(*name, dump(args), handle, &parts.state, w.ref(), respond);
    bool taken = false;
    try {
        taken = parts.commands && parts.commands(invoke);
    } catch (...) {
        if (!invoke.answered()) invoke.reject(fill("command {} failed", {sanitize_utf8(*name)}));
        return;
    }
    if (!taken && !invoke.answered()) invoke.reject(unknown_command_text(*name));
}

Invoke::Answer App::Core::run_operation(NativeWindow& w, const std::string& name,
                                        const json& args) {
    const auto number = [&](const char* key) -> std::optional<int> {
        if (!args.is_object() || !args.contains(key) || !args[key].is_number()) return std::nullopt;
        const double v = args[key].get<double>();
        if (!(v > -1e5 && v < 1e5)) return std::nullopt;
        return static_cast<int>(v);
    };
    const auto text = [&](const char* key) -> std::optional<std::string> {
        if (!args.is_object() || !args.contains(key) || !args[key].is_string()) return std::nullopt;
        return args[key].get<std::string>();
    };
    const auto bad = [&](const char* what) {
        return Invoke::Answer(std::unexpect, fill("{} needs {}", {name, what}));
    };
    const Invoke::Answer done("null");
    const auto str = [](const std::string& s) { return Invoke::Answer(dump(json(s))); };

    if (name == OP_APP_NAME) return str(context.config.product_name);
    if (name == OP_APP_VERSION) return str(context.config.version);
    if (name == OP_APP_IDENTIFIER) return str(context.config.identifier);
    if (name == OP_APP_EXIT) {
        request_exit(number("code").value_or(0));
        return done;
    }
    if (name == OP_EVENT_LISTEN) {
        const auto event = text("event");
        if (!event) return bad("an event name");
        w.listened.insert(*event);
        return done;
    }
    if (name == OP_EVENT_EMIT) {
        const auto event = text("event");
        if (!event) return bad("an event name");
        const json payload = args.contains("payload") ? args["payload"] : json();
        if (auto error = handle.emit(*event, dump(payload)))
            return Invoke::Answer(std::unexpect, *error);
        return done;
    }
    if (name == OP_WINDOW_LABEL) return str(w.label);
    if (name == OP_WINDOW_TITLE) {
        const char* title = gtk_window_get_title(w.window);
        return str(title ? title : "");
    }
    if (name == OP_WINDOW_INNER_SIZE) {
        int width = 0, height = 0;
        gtk_window_get_size(w.window, &width, &height);
        return dump(json{{"width", width}, {"height", height}});
    }
    if (name == OP_WINDOW_IS_VISIBLE)
        return gtk_widget_get_visible(GTK_WIDGET(w.window)) ? "true" : "false";
    if (name == OP_WINDOW_IS_MINIMIZED) return w.minimized ? "true" : "false";
    if (name == OP_WINDOW_SHOW) {
        gtk_widget_show(GTK_WIDGET(w.window));
        gtk_window_present(w.window);
        return done;
    }
    if (name == OP_WINDOW_MINIMIZE) {
        gtk_window_iconify(w.window);
        return done;
    }
    if (name == OP_WINDOW_CLOSE) {
        // As if the window manager asked: the close request comes, and may be vetoed.
        gtk_window_close(w.window);
        return done;
    }
    if (name == OP_WINDOW_START_DRAGGING) {
        if (!w.press.held)
            return Invoke::Answer(std::unexpect, std::string("no primary button is held"));
        gtk_window_begin_move_drag(w.window, GDK_BUTTON_PRIMARY, static_cast<int>(w.press.x_root),
                                   static_cast<int>(w.press.y_root), w.press.time);
        return done;
    }
    if (name == OP_WINDOW_MAXIMIZE) {
        if (w.maximizable) gtk_window_maximize(w.window);
        return done;
    }
    if (name == OP_WINDOW_UNMAXIMIZE) {
        gtk_window_unmaximize(w.window);
        return done;
    }
    if (name == OP_WINDOW_SET_SIZE) {
        const auto width = number("width"), height = number("height");
        if (!width || !height || *width < 1 || *height < 1) return bad("a width and a height");
        gtk_window_resize(w.window, *width, *height);
        return done;
    }
    if (name == OP_WINDOW_SET_POSITION) {
        const auto x = number("x"), y = number("y");
        if (!x || !y) return bad("x and y");
        gtk_window_move(w.window, *x, *y);
        return done;
    }
    if (name == OP_WINDOW_HIDE) {
        gtk_widget_hide(GTK_WIDGET(w.window));
        return done;
    }
    if (name == OP_WINDOW_SET_FOCUS) {
        gtk_window_present(w.window);
        return done;
    }
    if (name == OP_WINDOW_SET_TITLE) {
        const auto title = text("title");
        if (!title) return bad("a title");
        gtk_window_set_title(w.window, title->c_str());
        return done;
    }
    if (name == OP_WINDOW_DESTROY) {
        GtkWidget* widget = GTK_WIDGET(g_object_ref(w.window));
        on_loop([widget] {
            gtk_widget_destroy(widget);
            g_object_unref(widget);
        });
        return done;
    }
    return Invoke::Answer(std::unexpect, fill("{} is not an operation of the shell", {name}));
}

// ---- builders -----------------------------------------------------------------------------------

WindowBuilder::WindowBuilder(Runtime& runtime, std::string label, std::string start_page)
    : runtime_(&runtime), settings_(std::make_shared<Settings>()) {
    settings_->label = std::move(label);
    settings_->start_page = std::move(start_page);
}
WindowBuilder& WindowBuilder::title(std::string text) {
    settings_->title = std::move(text);
    return *this;
}
WindowBuilder& WindowBuilder::inner_size(double width, double height) {
    settings_->width = width;
    settings_->height = height;
    return *this;
}
WindowBuilder& WindowBuilder::resizable(bool on) {
    settings_->resizable = on;
    return *this;
}
WindowBuilder& WindowBuilder::maximizable(bool on) {
    settings_->maximizable = on;
    return *this;
}
WindowBuilder& WindowBuilder::decorations(bool on) {
    settings_->decorations = on;
    return *this;
}
WindowBuilder& WindowBuilder::shadow(bool on) {
    settings_->shadow = on;
    return *this;
}
WindowBuilder& WindowBuilder::visible(bool on) {
    settings_->visible = on;
    return *this;
}
WindowBuilder& WindowBuilder::centered() {
    settings_->centered = true;
    return *this;
}
WindowBuilder& WindowBuilder::background_color(Rgba colour) {
    settings_->background = colour;
    return *this;
}
WindowBuilder& WindowBuilder::webview_background_color(Rgba colour) {
    settings_->webview_background = colour;
    return *this;
}
WindowBuilder& WindowBuilder::data_directory(std::filesystem::path folder) {
    settings_->data_directory = std::move(folder);
    return *this;
}
std::expected<WindowRef, std::string> WindowBuilder::build() {
    if (!runtime_ || !runtime_->core)
        return std::unexpected(std::string("the application is not running"));
    return runtime_->core->create_window(*settings_);
}

std::expected<App, std::string> AppBuilder::build(AppContext context) {
    if (parts_->built) return std::unexpected(std::string("the application was built already"));
    if (!gtk_init_check(nullptr, nullptr))
        return std::unexpected(std::string("no display: GTK cannot open the window system"));
    parts_->built = true;

    auto core = std::make_unique<App::Core>();
    core->context = std::move(context);
    core->parts = std::move(*parts_);
    core->channel->core = core.get();
    core->handle = AppHandle(make_hooks(core->channel));

    if (const auto& icon = core->context.default_icon;
        icon && icon->width > 0 && icon->height > 0 && icon->width <= 4096 &&
        icon->height <= 4096 && icon->rgba.size() == std::size_t(icon->width) * icon->height * 4) {
        GBytes* pixels = g_bytes_new(icon->rgba.data(), icon->rgba.size());
        GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(
            pixels, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon->width),
            static_cast<int>(icon->height), static_cast<int>(icon->width * 4));
        gtk_window_set_default_icon(pixbuf);
        g_object_unref(pixbuf);
        g_bytes_unref(pixels);
    }
    return App(std::move(core));
}

// ---- running ------------------------------------------------------------------------------------

App::App(std::unique_ptr<Core> core) : core_(std::move(core)) {}
App::App(App&&) noexcept = default;
App& App::operator=(App&&) noexcept = default;
App::~App() = default;

void App::run(RunEventHandler handler) {
    Core* core = core_.get();
    Runtime runtime{core};
    core->runtime = &runtime;
    core->run_handler = std::move(handler);
    const auto run_event = [core](RunEvent event) {
        if (!core->run_handler) return;
        try {
            core->run_handler(core->handle, event);
        } catch (...) {
            // Nothing of a run event's work can change how the run goes on.
        }
    };
    on_loop([core, run_event] {
        std::optional<std::string> failed;
        try {
            if (core->parts.setup) failed = core->parts.setup(*core->runtime);
        } catch (...) {
            failed = "the setup hook failed";
        }
        if (failed) {
            // Fatal by contract: no exit event and no cleanup follow.
            std::fprintf(stderr, "%s\n", failed->c_str());
            std::fflush(nullptr);
            std::_Exit(1);
        }
        run_event(RunEvent::ready);
    });
    if (!core->exit_code) gtk_main();
    if (!core->exit_sent) {
        core->exit_sent = true;
        run_event(RunEvent::exit);
    }
    // The process ends here, with the web processes following when their channel closes; no
    // destructor of WebKit or GTK runs on the way out.
    std::fflush(nullptr);
    std::_Exit(core->exit_code.value_or(0));
}

}  // namespace vintrela::shell
