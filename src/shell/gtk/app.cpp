// The shell on WebKitGTK 4.1 and GTK 3: the application, its loop, its windows, the asset scheme
// and the native side of the bridge. What a call, an operation or a served asset means is the
// portable core's (calls.h, operations.h, serving.h); this file only carries it to GTK and WebKit.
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
#include "shell/calls.h"
#include "shell/protocol.h"
#include "shell/serving.h"
#include "shell/shell.h"
#include "shell/window_settings.h"

namespace vintrela::shell {

namespace {

constexpr const char* CHANNEL_NAME = BRIDGE_CHANNEL.data();

using json = nlohmann::json;

// WebKit hands URIs over as C strings, which may be null.
bool is_local_uri(const char* uri) {
    return uri && shell::is_local_uri(uri);
}

GdkRGBA to_gdk(Rgba c) {
    return GdkRGBA{c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0};
}

}  // namespace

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
            const std::string script = event_script(event, payload);
            webkit_web_view_evaluate_javascript(w->view, script.c_str(), -1, nullptr, nullptr,
                                                nullptr, nullptr, nullptr);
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
                            const std::string& payload) -> std::expected<void, std::string> {
        if (!json::accept(payload))
            return std::unexpected(fill("the payload of {} is not JSON", {sanitize_utf8(event)}));
        on_loop([channel, event, payload] {
            std::lock_guard lock(channel->mutex);
            if (channel->core) channel->core->deliver(event, payload);
        });
        return {};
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
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    auto served = serve_asset(static_cast<App::Core*>(data)->context, uri ? uri : "");
    if (!served) {
        using Kind = ServeRefusal::Kind;
        const Kind kind = served.error().kind;
        GError* error = g_error_new_literal(G_IO_ERROR,
                                            kind == Kind::not_local   ? G_IO_ERROR_PERMISSION_DENIED
                                            : kind == Kind::not_found ? G_IO_ERROR_NOT_FOUND
                                                                      : G_IO_ERROR_INVALID_DATA,
                                            served.error().text.c_str());
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    GBytes* bytes = g_bytes_new(served->body.data(), served->body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(served->body.size()));
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    webkit_uri_scheme_response_set_content_type(response, served->mime_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : served->headers)
        soup_message_headers_append(headers, name.c_str(), value.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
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
    NativeWindow* raw = w.get();
    g_signal_connect(w->view, "button-press-event", G_CALLBACK(on_press), raw);
    g_signal_connect(w->view, "button-release-event", G_CALLBACK(on_release), raw);
    g_signal_connect(w->view, "decide-policy", G_CALLBACK(on_policy), raw);
    // The first load starts the web process, whose start is the longest wait of all: it goes
    // first, and the window is made while that process comes up.
    const std::string page =
        std::string(ASSET_ORIGIN) + "/" +
        std::string(s.start_page.starts_with('/') ? s.start_page.substr(1) : s.start_page);
    webkit_web_view_load_uri(w->view, page.c_str());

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

    g_signal_connect(w->window, "delete-event", G_CALLBACK(on_delete), raw);
    g_signal_connect(w->window, "destroy", G_CALLBACK(on_destroy), raw);
    g_signal_connect(w->window, "focus-in-event", G_CALLBACK(on_focus), raw);
    g_signal_connect(w->window, "focus-out-event", G_CALLBACK(on_focus), raw);
    g_signal_connect(w->window, "window-state-event", G_CALLBACK(on_state), raw);
    g_signal_connect(w->window, "realize", G_CALLBACK(on_realize), raw);
    (void)s.shadow;  // see the note at the top

    gtk_widget_show(GTK_WIDGET(w->view));
    if (s.visible) {
        gtk_widget_show(GTK_WIDGET(w->window));
    } else {
        // A hidden window is made ready to map while its page loads (its X window and the web
        // view's drawing area), so that showing it later is only the map; it stays unmapped.
        gtk_widget_realize(GTK_WIDGET(w->view));
    }
    windows.push_back(std::move(w));
    return raw->ref();
}

// ---- the bridge's native side -------------------------------------------------------------------

namespace {

// What the shell's operations do to one of our windows.
WindowHooks hooks_of(NativeWindow& w) {
    WindowHooks h;
    NativeWindow* p = &w;
    h.maximizable = w.maximizable;
    h.title = [p] {
        const char* title = gtk_window_get_title(p->window);
        return std::string(title ? title : "");
    };
    h.inner_size = [p] {
        int width = 0, height = 0;
        gtk_window_get_size(p->window, &width, &height);
        return std::pair{width, height};
    };
    h.is_visible = [p] { return gtk_widget_get_visible(GTK_WIDGET(p->window)) != FALSE; };
    h.is_minimized = [p] { return p->minimized; };
    h.show = [p] {
        gtk_widget_show(GTK_WIDGET(p->window));
        gtk_window_present(p->window);
        // The map request goes to the display server now, not when the loop next gets round to it.
        gdk_display_flush(gtk_widget_get_display(GTK_WIDGET(p->window)));
    };
    h.minimize = [p] { gtk_window_iconify(p->window); };
    // As if the window manager asked: the close request comes, and may be vetoed.
    h.close = [p] { gtk_window_close(p->window); };
    h.start_dragging = [p] {
        if (!p->press.held) return false;
        gtk_window_begin_move_drag(p->window, GDK_BUTTON_PRIMARY, static_cast<int>(p->press.x_root),
                                   static_cast<int>(p->press.y_root), p->press.time);
        return true;
    };
    h.maximize = [p] { gtk_window_maximize(p->window); };
    h.unmaximize = [p] { gtk_window_unmaximize(p->window); };
    h.resize = [p](int width, int height) { gtk_window_resize(p->window, width, height); };
    h.move = [p](int x, int y) { gtk_window_move(p->window, x, y); };
    h.hide = [p] { gtk_widget_hide(GTK_WIDGET(p->window)); };
    h.focus = [p] { gtk_window_present(p->window); };
    h.set_title = [p](const std::string& title) { gtk_window_set_title(p->window, title.c_str()); };
    h.destroy = [p] {
        GtkWidget* widget = GTK_WIDGET(g_object_ref(p->window));
        on_loop([widget] {
            gtk_widget_destroy(widget);
            g_object_unref(widget);
        });
    };
    h.listen = [p](const std::string& event) { p->listened.insert(event); };
    return h;
}

}  // namespace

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
        ~Pending() { answer(dropped_call_answer()); }
    };
    webkit_script_message_reply_ref(reply);
    auto pending = std::make_shared<Pending>(
        reply, JSC_CONTEXT(g_object_ref(jsc_value_get_context(value))), ui_thread);
    Invoke::Responder respond = [pending](Invoke::Answer answer) {
        pending->answer(encode_answer(answer));
    };

    std::string message;
    if (jsc_value_is_string(value)) {
        char* text = jsc_value_to_string(value);
        message = text ? text : "";
        g_free(text);
    }
    const WindowHooks hooks = hooks_of(w);
    const CallScope scope{context, parts, handle, [this](int code) { request_exit(code); }};
    answer_call(scope, CallingWindow{w.ref(), w.destroyed, w.local_page(), &hooks}, message,
                respond);
}

// ---- builders -----------------------------------------------------------------------------------

std::expected<WindowRef, std::string> WindowBuilder::build() {
    if (!runtime_ || !runtime_->core)
        return std::unexpected(std::string("the application is not running"));
    return runtime_->core->create_window(*settings_);
}

std::expected<App, std::string> AppBuilder::build(AppContext context) {
    if (parts_->built) return std::unexpected(std::string("the application was built already"));
    // Our pages run their scripts once and then small handlers: JavaScriptCore's compilers buy
    // no time there and cost some 5 MiB in this process and the web process (which inherits the
    // setting), so both only interpret. Set before either starts its engine; a program launched
    // for the user does not inherit it.
    platform::set_own_env("JSC_useJIT", "false");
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
        std::expected<void, std::string> set_up;
        try {
            if (core->parts.setup) set_up = core->parts.setup(*core->runtime);
        } catch (...) {
            set_up = std::unexpected("the setup hook failed");
        }
        if (!set_up) {
            // Fatal by contract: no exit event and no cleanup follow.
            std::fprintf(stderr, "%s\n", set_up.error().c_str());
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
