#pragma once
// The shell's permission authority: its catalogue of operations, the sets that name groups of
// them, and the check made before a page's call of one of them runs.
//
// An operation is "group:name" ("window:show"). The core groups are app, event, image, menu,
// path, resource, tray, webview and window; this shell offers only the operations a page can
// reach through it, which are the rows of the table in shell/operations.h. A granted entry names
// an operation or a set ("core:default") for the windows whose label matches its pattern; a call
// runs only when an entry holds it for the calling window and the call comes from a local page. The
// program's own commands are not operations and never pass through here.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/shell.h"

namespace vintrela::shell {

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
