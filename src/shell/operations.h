#pragma once
// The shell's own operations ("window:show", ...): one table that names each, says whether the
// set "core:default" holds it, and does it. The core reads a call's arguments, checks them and
// writes the answer; what an operation needs of the calling window it asks of the backend's
// hooks, so that a backend adds only the native calls.
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "shell/shell.h"

namespace vintrela::shell {

// The calling window, as functions: the backend makes them (on the UI thread, for the one
// window); tests make windows that record what they were asked.
struct WindowHooks {
    bool maximizable = true;
    std::function<std::string()> title;
    std::function<std::pair<int, int>()> inner_size;  // width, height in logical pixels
    std::function<bool()> is_visible;
    std::function<bool()> is_minimized;
    std::function<void()> show;  // shows and raises it
    std::function<void()> minimize;
    std::function<void()> close;  // as the window manager's close request: it may be vetoed
    std::function<bool()> start_dragging;  // false when no primary button is held
    std::function<void()> maximize;
    std::function<void()> unmaximize;
    std::function<void(int width, int height)> resize;
    std::function<void(int x, int y)> move;
    std::function<void()> hide;
    std::function<void()> focus;
    std::function<void(const std::string& title)> set_title;
    std::function<void()> destroy;                         // after the answer
    std::function<void(const std::string& event)> listen;  // its page listens for `event`
};

// One call of an operation, with everything it may act on.
struct OperationCall {
    std::string_view name;
    std::string_view args_json;
    std::string_view window_label;
    const WindowHooks& window;
    const Config& config;
    const AppHandle& app;
    const std::function<void(int code)>& exit;  // leaves the loop now
};

struct OperationArgs;  // a call's arguments, read once

struct Operation {
    std::string_view name;
    bool in_default_set;  // a query or a listener, granted with "core:default"
    Invoke::Answer (*run)(const OperationArgs& args, const OperationCall& call);
};

// Every operation of the shell, in catalogue order.
std::span<const Operation> operations();

// The table's row for `name`; nullptr for a name it does not hold.
const Operation* find_operation(std::string_view name);

// Runs the call's operation. Error: the operation's refusal ("window:set_size needs a width and
// a height"), or that the name is not an operation.
Invoke::Answer run_operation(const OperationCall& call);

}  // namespace vintrela::shell
