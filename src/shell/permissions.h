#pragma once
// The shell's permission authority: its catalogue of operations, the sets that name groups of
// them, and the check made before a page's call of one of them runs.
//
// An operation is "group:name" ("window:show"). The core groups are app, event, image, menu,
// path, resource, tray, webview and window; this shell offers only the operations a page can
// reach through it (below). A granted entry names an operation or a set ("core:default") for
// the windows whose label matches its pattern; a call runs only when an entry holds it for the
// calling window and the call comes from a local page. The program's own commands are not
// operations and never pass through here.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/shell.h"

namespace vintrela::shell {

// Operations beyond the four that the shell header names for the program.
inline constexpr std::string_view OP_APP_NAME = "app:name";
inline constexpr std::string_view OP_APP_VERSION = "app:version";
inline constexpr std::string_view OP_APP_IDENTIFIER = "app:identifier";
inline constexpr std::string_view OP_APP_EXIT = "app:exit";
inline constexpr std::string_view OP_EVENT_LISTEN = "event:listen";
inline constexpr std::string_view OP_EVENT_EMIT = "event:emit";
inline constexpr std::string_view OP_WINDOW_LABEL = "window:label";
inline constexpr std::string_view OP_WINDOW_TITLE = "window:title";
inline constexpr std::string_view OP_WINDOW_INNER_SIZE = "window:inner_size";
inline constexpr std::string_view OP_WINDOW_IS_VISIBLE = "window:is_visible";
inline constexpr std::string_view OP_WINDOW_IS_MINIMIZED = "window:is_minimized";
inline constexpr std::string_view OP_WINDOW_MAXIMIZE = "window:maximize";
inline constexpr std::string_view OP_WINDOW_UNMAXIMIZE = "window:unmaximize";
inline constexpr std::string_view OP_WINDOW_SET_SIZE = "window:set_size";
inline constexpr std::string_view OP_WINDOW_SET_POSITION = "window:set_position";
inline constexpr std::string_view OP_WINDOW_HIDE = "window:hide";
inline constexpr std::string_view OP_WINDOW_SET_FOCUS = "window:set_focus";
inline constexpr std::string_view OP_WINDOW_SET_TITLE = "window:set_title";
inline constexpr std::string_view OP_WINDOW_DESTROY = "window:destroy";

// Every operation of the shell, in catalogue order.
std::span<const std::string_view> operation_catalogue();

// True for a name of the catalogue.
bool is_operation(std::string_view name);

// The operations a granted entry's name stands for: a set's members, an operation itself, and
// nothing for a name the catalogue does not know.
std::vector<std::string_view> expand_permission(std::string_view name);

// True when the label matches the pattern, where "*" stands for any run of characters.
bool label_matches(std::string_view pattern, std::string_view label);

// The caller of an operation as the shell knows it, not as the page says.
struct Caller {
    std::string_view window_label;
    bool local_page = false;
};

// Nothing when `granted` lets `caller` run `operation`; otherwise the refusal for the page.
std::optional<std::string> check_operation(std::span<const Permission> granted,
                                           std::string_view operation, const Caller& caller);

}  // namespace vintrela::shell
