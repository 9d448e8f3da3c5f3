// The shell's operation catalogue and its permission check.
#include "shell/permissions.h"

#include <algorithm>
#include <array>

#include "base/text.h"

namespace vintrela::shell {

namespace {

// Queries and listeners: what the default set holds.
constexpr std::array<std::string_view, 10> DEFAULT_SET = {
    OP_APP_NAME,          OP_APP_VERSION,         OP_APP_IDENTIFIER, OP_EVENT_LISTEN,
    OP_EVENT_EMIT,        OP_WINDOW_LABEL,        OP_WINDOW_TITLE,   OP_WINDOW_INNER_SIZE,
    OP_WINDOW_IS_VISIBLE, OP_WINDOW_IS_MINIMIZED,
};

constexpr std::array<std::string_view, 23> CATALOGUE = {
    OP_APP_NAME,          OP_APP_VERSION,       OP_APP_IDENTIFIER,        OP_APP_EXIT,
    OP_EVENT_LISTEN,      OP_EVENT_EMIT,        OP_WINDOW_LABEL,          OP_WINDOW_TITLE,
    OP_WINDOW_INNER_SIZE, OP_WINDOW_IS_VISIBLE, OP_WINDOW_IS_MINIMIZED,   OP_WINDOW_SHOW,
    OP_WINDOW_MINIMIZE,   OP_WINDOW_CLOSE,      OP_WINDOW_START_DRAGGING, OP_WINDOW_MAXIMIZE,
    OP_WINDOW_UNMAXIMIZE, OP_WINDOW_SET_SIZE,   OP_WINDOW_SET_POSITION,   OP_WINDOW_HIDE,
    OP_WINDOW_SET_FOCUS,  OP_WINDOW_SET_TITLE,  OP_WINDOW_DESTROY,
};

bool matches_from(std::string_view pattern, std::string_view label) {
    // Greedy "*" with backtracking to the last star: linear enough for labels.
    std::size_t p = 0, l = 0, star = std::string_view::npos, mark = 0;
    while (l < label.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            mark = l;
        } else if (p < pattern.size() && pattern[p] == label[l]) {
            ++p;
            ++l;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            l = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

}  // namespace

std::span<const std::string_view> operation_catalogue() {
    return CATALOGUE;
}

bool is_operation(std::string_view name) {
    return std::find(CATALOGUE.begin(), CATALOGUE.end(), name) != CATALOGUE.end();
}

std::vector<std::string_view> expand_permission(std::string_view name) {
    if (name == CORE_DEFAULT) return {DEFAULT_SET.begin(), DEFAULT_SET.end()};
    if (is_operation(name)) return {name};
    return {};
}

bool label_matches(std::string_view pattern, std::string_view label) {
    return matches_from(pattern, label);
}

std::optional<std::string> check_operation(std::span<const Permission> granted,
                                           std::string_view operation, const Caller& caller) {
    const std::string op = sanitize_utf8(operation);
    if (!is_operation(operation)) return fill("{} is not an operation of the shell", {op});
    if (!caller.local_page)
        return fill("{} is not allowed: the calling page is not a local page", {op});
    for (const Permission& entry : granted) {
        if (!label_matches(entry.window, caller.window_label)) continue;
        const auto ops = expand_permission(entry.operation);
        if (std::find(ops.begin(), ops.end(), operation) != ops.end()) return std::nullopt;
    }
    return fill("{} is not allowed for the window {}", {op, sanitize_utf8(caller.window_label)});
}

}  // namespace vintrela::shell
