#pragma once
// The desktop web-view application shell, as the program sees it.
//
// The shell hosts one or more windows whose whole content is an embedded web page. It serves the
// page from assets built into the program, injects a small bridge script that gives the page the
// global `window.shell`, hands the page's own commands to the program's command handler, checks
// every call of one of the shell's own operations against the application's permissions, and
// carries events from the program to the page. On the host it runs on WebKitGTK and GTK 3
// (src/shell/gtk/); the windows build would put a shell on WebView2 behind the same header.
//
// Threads: the shell's loop runs on the thread that calls `App::run` (the UI thread). The setup
// hook, the command handler and the window and run event handlers are called there, one at a
// time. An `AppHandle` may be copied to and used from any thread; what it asks is carried out on
// the UI thread. No exception leaves the shell: every failure is an error text.
#include <any>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vintrela::shell {

// ---- the running application, from any thread ---------------------------------------------

// A handle on the running application: copyable, usable from any thread.
class AppHandle {
  public:
    // What a handle does, as functions. The shell makes handles whose functions marshal to its
    // UI thread; tests make handles that record what they were asked.
    struct Hooks {
        // Sends `event` with the JSON text `payload` to every listener of that name.
        std::function<std::optional<std::string>(const std::string& event,
                                                 const std::string& payload)>
            emit;
        // Asks the application to leave its loop and end the process with `code`.
        std::function<void(int code)> exit;
    };

    AppHandle() = default;  // a handle on nothing: emit fails, exit does nothing
    explicit AppHandle(std::shared_ptr<const Hooks> hooks) : hooks_(std::move(hooks)) {}

    // Queues the event for every listener of `event` (the JSON text `payload` is delivered as it
    // is) and returns at once; the error says why it could not be queued.
    std::optional<std::string> emit(std::string_view event, std::string payload) const;

    // Leaves the loop; the exit run event follows once, then the process ends with `code`.
    void exit(int code) const;

  private:
    std::shared_ptr<const Hooks> hooks_;
};

// ---- one command from the page --------------------------------------------------------------

// The window whose page sent a command, or whose event is delivered.
struct WindowRef {
    std::string label;
    void* native = nullptr;  // the system's window (a GtkWindow* on the host), when known
};

// One command that a page invoked, handed to the command handler on the UI thread. It is
// answered exactly once, by resolve or reject; later answers are dropped.
class Invoke {
  public:
    // The one answer: a JSON text, or an error text that rejects the page's call.
    using Answer = std::expected<std::string, std::string>;
    using Responder = std::function<void(Answer)>;

    // `args_json` is the command's arguments as the page sent them; anything that is not a JSON
    // object counts as an object without keys. `state` is the application's state store.
    Invoke(std::string name, std::string_view args_json, AppHandle app, const std::any* state,
           std::optional<WindowRef> window, Responder respond);
    ~Invoke();
    Invoke(Invoke&&) noexcept;
    Invoke& operator=(Invoke&&) noexcept;

    const std::string& name() const { return name_; }
    const AppHandle& app() const { return app_; }
    const std::optional<WindowRef>& window() const { return window_; }

    // The state store's value when it holds a T; nullptr otherwise.
    template <typename T>
    const T* state() const {
        return state_ ? std::any_cast<T>(state_) : nullptr;
    }

    // The argument `key` when it is a JSON string (as UTF-8 text) or a JSON boolean; otherwise
    // the shell's refusal text, which the command passes on with reject.
    std::expected<std::string, std::string> string_arg(std::string_view key) const;
    std::expected<bool, std::string> bool_arg(std::string_view key) const;

    // The answers. The JSON text is sent to the page as it is.
    void resolve(std::string json);
    void reject(std::string text);
    bool answered() const { return answered_; }

  private:
    struct Args;
    std::string name_;
    std::unique_ptr<Args> args_;
    AppHandle app_;
    const std::any* state_ = nullptr;
    std::optional<WindowRef> window_;
    Responder respond_;
    bool answered_ = false;
};

// True when `invoke` named one of the program's commands; it has then been answered. For any
// other name it answers nothing and the shell tells the page that the command does not exist.
using CommandHandler = std::function<bool(Invoke& invoke)>;

// The shell's refusal of a command that no handler took.
std::string unknown_command_text(std::string_view name);

// ---- window and run events ------------------------------------------------------------------

struct WindowEvent {
    enum class Kind { close_requested, destroyed, focused, blurred, other };
    Kind kind = Kind::other;
    // Only a close request can be vetoed: the window then stays open and unchanged.
    void veto() { vetoed_ = true; }
    bool vetoed() const { return vetoed_; }

  private:
    bool vetoed_ = false;
};

using WindowEventHandler =
    std::function<void(const AppHandle& app, const WindowRef& window, WindowEvent& event)>;

// `ready` comes once the loop runs (after the setup hook); `exit` once, after the loop has ended
// and before the process ends.
enum class RunEvent { ready, exit };
using RunEventHandler = std::function<void(const AppHandle& app, RunEvent event)>;

// ---- the application context ----------------------------------------------------------------

// The embedded page: each file's bytes as one brotli stream in the program's read-only data.
struct AssetStore {
    // "/index.html", "/app.js", ... : path below the page folder with a leading "/".
    std::map<std::string, std::span<const std::uint8_t>> files;
    // "'sha256-…'" of the page's scripts, in the order they are allowed.
    std::vector<std::string> script_hashes;
    // Hashes of inline scripts and styles per HTML page (none in this program).
    std::map<std::string, std::vector<std::string>> inline_hashes;
};

// One shell operation (or a named set of them) that the page may call, for the windows whose
// label matches `window` ("main", or a pattern with "*"), from local pages only.
struct Permission {
    std::string operation;  // "window:show", or a set such as "core:default"
    std::string window;
};

// The shell's operations that a page can ask for, as "group:name". The set "core:default" holds
// the queries of the core groups, listening for and emitting events; the window operations
// that change a window are outside it and must be granted one by one.
inline constexpr std::string_view CORE_DEFAULT = "core:default";
inline constexpr std::string_view OP_WINDOW_SHOW = "window:show";
inline constexpr std::string_view OP_WINDOW_MINIMIZE = "window:minimize";
inline constexpr std::string_view OP_WINDOW_CLOSE = "window:close";
inline constexpr std::string_view OP_WINDOW_START_DRAGGING = "window:start_dragging";

// The script that defines the page global `window.shell` (invoke, listen, currentWindow).
std::string bridge_script();

// The origin the embedded assets are served from; a page there is a local page.
inline constexpr std::string_view ASSET_SCHEME = "vintrela";
inline constexpr std::string_view ASSET_ORIGIN = "vintrela://localhost";

// Pixels of the default window icon: RGBA, 4 bytes a pixel, row by row from the top.
struct Icon {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
};

struct SemVer {
    std::uint64_t major = 0, minor = 0, patch = 0;
    std::string pre;    // pre-release part, without the "-"
    std::string build;  // build metadata, without the "+"
};

struct PackageInfo {
    std::string name;
    SemVer version;
    std::string authors;
    std::string description;
    std::string package_name;
};

struct Config {
    std::string product_name;
    std::string executable_name;
    std::string version;
    std::string identifier;
    std::string csp;  // the configured policy; the shell adds script-src when it serves HTML
    bool global_bridge = true;
};

struct AppContext {
    Config config;
    AssetStore assets;
    std::optional<Icon> default_icon;
    PackageInfo package;
    std::vector<Permission> granted;  // nothing is denied beyond what is not granted
    std::string bridge_script;        // injected before the page's scripts when global_bridge
};

// ---- building and running -------------------------------------------------------------------

// The running application as the setup hook sees it (UI thread only).
struct Runtime;

// Called once on the UI thread when the loop is ready; an error ends the process.
using SetupHook = std::function<std::optional<std::string>(Runtime& runtime)>;

AppHandle handle_of(Runtime& runtime);

struct Rgba {
    std::uint8_t r = 0, g = 0, b = 0, a = 0xff;
};

// One window with its web view. Defaults: visible, resizable, maximizable, minimizable,
// closable, decorated, no shadow change, 800 × 600, not centred, no data folder (the web view
// keeps nothing on disk).
class WindowBuilder {
  public:
    // `start_page` is a path of the asset store ("index.html").
    WindowBuilder(Runtime& runtime, std::string label, std::string start_page);
    WindowBuilder& title(std::string text);
    WindowBuilder& inner_size(double width, double height);  // logical pixels
    WindowBuilder& resizable(bool on);
    WindowBuilder& maximizable(bool on);
    WindowBuilder& decorations(bool on);
    WindowBuilder& shadow(bool on);
    WindowBuilder& visible(bool on);
    WindowBuilder& centered();
    WindowBuilder& background_color(Rgba colour);          // the window's
    WindowBuilder& webview_background_color(Rgba colour);  // the web view's
    WindowBuilder& data_directory(std::filesystem::path folder);
    // The window and its web view exist when this returns a value.
    std::expected<WindowRef, std::string> build();

    struct Settings;  // the shell's record of the settings

  private:
    Runtime* runtime_;
    std::shared_ptr<Settings> settings_;
};

class App;

class AppBuilder {
  public:
    AppBuilder();
    ~AppBuilder();
    AppBuilder& state(std::any value);
    AppBuilder& commands(CommandHandler handler);
    AppBuilder& setup(SetupHook hook);
    AppBuilder& on_window_event(WindowEventHandler handler);
    // Makes the application: the display, the asset scheme, the bridge. Error: the shell's text.
    std::expected<App, std::string> build(AppContext context);

    struct Parts;  // what the builder was given, taken over by the application

  private:
    std::unique_ptr<Parts> parts_;
};

class App {
  public:
    App(App&&) noexcept;
    App& operator=(App&&) noexcept;
    ~App();
    // Runs the loop on this thread; never returns: the process ends with the code given to exit.
    [[noreturn]] void run(RunEventHandler handler);

    struct Core;
    explicit App(std::unique_ptr<Core> core);

  private:
    std::unique_ptr<Core> core_;
};

}  // namespace vintrela::shell
