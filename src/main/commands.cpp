#include "main/commands.h"

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <thread>

#include "base/json_text.h"
#include "base/text.h"
#include "install/options.h"
#include "install/process_control.h"
#include "install/uninstall_entry.h"
#include "main/folder_picker.h"
#include "main/info_reply.h"
#include "main/workers.h"
#include "platform/path_text.h"

namespace vintrela {

namespace {

constexpr const char* ALREADY_RUNNING = "Уже идёт";
constexpr const char* NOT_INSTALLED = "Vintrela на этом компьютере не найдена";
constexpr const char* ENDING = "Программа завершает работу";
constexpr const char* NO_ANSWER = "null";

// A worker runs on a detached thread of its own. When the system refuses to make one, the
// program cannot go on honestly (BUSY is set and nobody would clear it): it ends at once.
template <typename Job>
void start_worker(void (*body)(Job), Job job) {
    try {
        std::thread(body, std::move(job)).detach();
    } catch (...) {
        std::abort();
    }
}

const State& state_of(const shell::Invoke& invoke) {
    static const State none;
    const State* state = invoke.state<State>();
    return state ? *state : none;
}

// A folder text from the page. A NUL byte cannot be part of a path: the system would read the
// text only up to it, and so install into, or start a program from, another folder than the
// one sent. Such a text is refused like a mistyped argument.
std::expected<std::string, std::string> folder_arg(const shell::Invoke& invoke,
                                                   std::string_view key) {
    auto text = invoke.string_arg(key);
    if (text && text->find('\0') != std::string::npos) {
        return std::unexpected(
            fill("command {} needs the argument {} (a folder)", {invoke.name(), key}));
    }
    return text;
}

void info(shell::Invoke& invoke) {
    invoke.resolve(info_reply_json(make_info_reply(state_of(invoke))));
}

void pick_dir(shell::Invoke& invoke) {
    const auto& window = invoke.window();
    if (!window) {
        invoke.reject(fill("command {} must come from a window", {invoke.name()}));
        return;
    }
    auto current = invoke.string_arg("current");
    if (!current) return invoke.reject(current.error());
    const auto chosen = pick_folder(window->native, *current);
    invoke.resolve(chosen ? json_text(nlohmann::json(*chosen)) : NO_ANSWER);
}

void start_install(shell::Invoke& invoke) {
    auto dir = folder_arg(invoke, "dir");
    if (!dir) return invoke.reject(dir.error());
    auto desktop = invoke.bool_arg("desktop");
    if (!desktop) return invoke.reject(desktop.error());
    if (EXITING.load()) return invoke.reject(ENDING);
    if (BUSY.exchange(true)) return invoke.reject(ALREADY_RUNNING);
    start_worker(install_worker, InstallJob{invoke.app(), std::move(*dir), *desktop});
    invoke.resolve(NO_ANSWER);
}

void start_uninstall(shell::Invoke& invoke) {
    auto purge = invoke.bool_arg("purge");
    if (!purge) return invoke.reject(purge.error());
    // Asked before BUSY: with nothing to remove this is the answer even while a run goes on.
    auto folder = find_installation(state_of(invoke));
    if (!folder) return invoke.reject(NOT_INSTALLED);
    if (EXITING.load()) return invoke.reject(ENDING);
    if (BUSY.exchange(true)) return invoke.reject(ALREADY_RUNNING);
    start_worker(uninstall_worker, UninstallJob{invoke.app(), std::move(*folder), *purge});
    invoke.resolve(NO_ANSWER);
}

void launch(shell::Invoke& invoke) {
    auto dir = folder_arg(invoke, "dir");
    if (!dir) return invoke.reject(dir.error());
    if (auto error = launch_product(platform::path_from_utf8(*dir))) {
        return invoke.reject(std::move(*error));
    }
    invoke.resolve(NO_ANSWER);
}

void quit(shell::Invoke& invoke) {
    // During a run the page's "quit" has no effect; the worker's result still comes.
    const bool busy = BUSY.load();
    invoke.resolve(NO_ANSWER);
    if (!busy) end_application(invoke.app());
}

}  // namespace

bool invoke_handler(shell::Invoke& invoke) {
    using Command = void (*)(shell::Invoke&);
    static const std::pair<std::string_view, Command> COMMANDS[] = {
        {"info", info},
        {"pick_dir", pick_dir},
        {"start_install", start_install},
        {"start_uninstall", start_uninstall},
        {"launch", launch},
        {"quit", quit},
    };
    for (const auto& [name, command] : COMMANDS) {
        if (invoke.name() == name) {
            command(invoke);
            return true;
        }
    }
    return false;
}

}  // namespace vintrela
