#include "main/folder_picker.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "install/paths.h"
#include "platform/folder_picker.h"
#include "platform/path_text.h"

namespace vintrela {
namespace fs = std::filesystem;

namespace {

using Char = fs::path::value_type;
using Text = fs::path::string_type;
using TextView = std::basic_string_view<Char>;

bool is_separator(Char c) {
    return c == '/' || c == fs::path::preferred_separator;
}

// The length of the root name and of the root directory's first separator, as the path's own
// parsing finds them: they lie within the first name and the separators around it.
std::size_t root_length(const Text& text) {
    std::size_t at = 0;
    while (at < text.size() && is_separator(text[at])) ++at;
    while (at < text.size() && !is_separator(text[at])) ++at;
    if (at < text.size()) ++at;
    const fs::path head(text.substr(0, at));
    return head.root_name().native().size() + (head.has_root_directory() ? 1 : 0);
}

// The length of the parent of text[0, end), as parent_path() gives it, found by looking back
// over the last component only. `end` itself when there is no parent (nothing but the root).
std::size_t parent_end(const Text& text, std::size_t root, std::size_t end) {
    std::size_t at = end;
    while (at > root && is_separator(text[at - 1])) --at;
    if (at == root) return end;  // only the root: its own parent
    if (at < end) return at;     // "a/b/": the parent is "a/b"
    while (at > root && !is_separator(text[at - 1])) --at;
    while (at > root && is_separator(text[at - 1])) --at;
    return at;
}

// A component that the system may read as a step up or as nothing: "..", "."; on Windows
// also any other of dots and blanks only, which it drops at the end of a name.
bool may_leave_its_folder(TextView component) {
    return !component.empty() &&
           std::ranges::all_of(component, [](Char c) { return c == '.' || c == ' '; });
}

}  // namespace

std::optional<fs::path> nearest_existing_folder(std::string_view current) {
    const Text text = platform::native_from_utf8(current);
    const std::size_t root = root_length(text);

    // The ancestors, from `current` itself up: their lengths, and whether the step to the next
    // one drops a component such as "..".
    struct Ancestor {
        std::size_t end;
        bool step_may_leave = false;
    };
    std::vector<Ancestor> chain;
    for (std::size_t end = text.size(); end > 0;) {
        chain.push_back({end});
        const std::size_t parent = parent_end(text, root, end);
        if (parent == end) break;  // a root that is not there
        std::size_t name = end;
        while (name > parent && is_separator(text[name - 1])) --name;
        std::size_t from = name;
        while (from > parent && !is_separator(text[from - 1])) --from;
        chain.back().step_may_leave =
            may_leave_its_folder(TextView(text).substr(from, name - from));
        end = parent;
    }

    // Asking about every ancestor in turn makes the system walk the text again each time. But
    // an ancestor is a folder only if the next one up is one too (the system walks through it
    // on the way), so along a run of ancestors that drop plain names only, the folders are the
    // run's upper part, and halving the run finds where it begins. A step such as ".." (which
    // Windows takes back by the text alone) ends a run.
    const auto is_folder = [&](std::size_t i) {
        return platform::names_existing_folder(TextView(text).substr(0, chain[i].end));
    };
    for (std::size_t first = 0; first < chain.size();) {
        std::size_t last = first;
        while (last + 1 < chain.size() && !chain[last].step_may_leave) ++last;
        if (is_folder(last)) {
            std::size_t lo = first, hi = last;  // the first folder of the run lies in [lo, hi]
            while (lo < hi) {
                const std::size_t mid = lo + (hi - lo) / 2;
                if (is_folder(mid)) {
                    hi = mid;
                } else {
                    lo = mid + 1;
                }
            }
            return fs::path(text.substr(0, chain[lo].end));
        }
        first = last + 1;
    }
    return std::nullopt;
}

std::optional<std::string> picked_folder_text(const fs::path& chosen) {
    // Strict: a path whose display text would name another folder is no answer.
    const std::string text = platform::display_path(chosen);
    if (platform::path_from_utf8(text) != chosen) return std::nullopt;
    return platform::display_path(normalize_install_dir(chosen));
}

std::optional<std::string> pick_folder(void* owner, std::string_view current) {
    const auto chosen = platform::choose_folder(owner, nearest_existing_folder(current));
    if (!chosen) return std::nullopt;
    return picked_folder_text(*chosen);
}

}  // namespace vintrela
