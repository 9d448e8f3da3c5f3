// The permission check over the operation table.
#include "shell/permissions.h"

#include <algorithm>

#include "base/text.h"
#include "shell/operations.h"

namespace vintrela::shell {

namespace {

// Decides whether a page may run one of the shell's operations. check_operation refuses unknown
// names and non-local callers first. It then walks the granted entries in order, skips those whose
// window pattern does not match the caller's label, and expands each remaining entry through the
// operation table. It allows the call at the first entry that holds it.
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
            // The last star swallows one more label character. Tracing "a*c" against "abc": the
            // star marks l=1, 'b' fails against 'c', so l moves to 2 and 'c' matches.
            l = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    // Trailing stars match nothing, so "main*" matches "main". An empty label matches only an
    // empty pattern or one made of stars.
    return p == pattern.size();
}

}  // namespace

std::span<const std::string_view> operation_catalogue() {
    // The list is built once, on the first call; its views point at the table's static names.
    static const std::vector<std::string_view> names = [] {
        std::vector<std::string_view> all;
        for (const Operation& op : operations()) all.push_back(op.name);
        return all;
    }();
    return names;
}

bool is_operation(std::string_view name) {
    return find_operation(name) != nullptr;
}

std::vector<std::string_view> expand_permission(std::string_view name) {
    std::vector<std::string_view> ops;
    if (name == CORE_DEFAULT) {
        for (const Operation& op : operations())
            if (op.in_default_set) ops.push_back(op.name);
    } else if (const Operation* op = find_operation(name)) {
        ops.push_back(op->name);
    }
    return ops;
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
        // An entry with an unknown name expands to nothing, so it grants nothing.
        if (std::find(ops.begin(), ops.end(), operation) != ops.end()) return std::nullopt;
    }
    return fill("{} is not allowed for the window {}", {op, sanitize_utf8(caller.window_label)});
}

}  // namespace vintrela::shell
