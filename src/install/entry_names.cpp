#include "install/entry_names.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/path_text.h"

namespace vintrela {
namespace fs = std::filesystem;

std::string shown_name(const fs::path& rel) {
    std::string s = platform::display_path(rel);
    std::replace(s.begin(), s.end(), '/', '\\');
    return s;
}

std::optional<fs::path> safe_relative_path(std::string_view name) {
    if (name.find('\0') != std::string_view::npos) return std::nullopt;
    const auto is_sep = [](char c) { return c == '/' || c == '\\'; };
    const auto is_letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    // The text up to the next separator, and the rest after it.
    const auto next = [&](std::string_view s, bool verbatim) {
        std::size_t k = 0;
        while (k < s.size() && !(verbatim ? s[k] == '\\' : is_sep(s[k]))) ++k;
        return std::pair{s.substr(0, k), k < s.size() ? s.substr(k + 1) : std::string_view{}};
    };

    std::string_view rest = name;
    bool verbatim = false;
    if (rest.starts_with("\\\\?\\")) {
        // \\?\UNC\server\share, \\?\C:, or \\?\anything: only "\" separates from here on.
        verbatim = true;
        rest.remove_prefix(4);
        if (rest.starts_with("UNC\\")) {
            rest = next(next(rest.substr(4), true).second, true).second;
        } else if (rest.size() >= 2 && is_letter(rest[0]) && rest[1] == ':' &&
                   (rest.size() == 2 || rest[2] == '\\')) {
            rest.remove_prefix(2);
        } else {
            rest = next(rest, true).second;
        }
    } else if (rest.size() >= 2 && is_sep(rest[0]) && is_sep(rest[1])) {
        std::string_view after = rest.substr(2);
        if (after.size() >= 2 && (after[0] == '.' || after[0] == '?') && is_sep(after[1])) {
            // \\.\device (and \\?\ written with a "/", which Windows reads as a device path too)
            rest = next(after.substr(2), false).second;
        } else {
            auto [server, tail] = next(after, false);
            auto [share, tail2] = next(tail, false);
            if (!server.empty() && !share.empty()) rest = tail2;
        }
    } else if (rest.size() >= 2 && is_letter(rest[0]) && rest[1] == ':') {
        rest.remove_prefix(2);
    }

    std::vector<std::string_view> parts;
    while (!rest.empty()) {
        auto [part, tail] = next(rest, verbatim);
        rest = tail;
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (parts.empty()) return std::nullopt;
            parts.pop_back();
            continue;
        }
        if (verbatim && part.find('/') != std::string_view::npos) return std::nullopt;
        parts.push_back(part);
    }
    // Nothing left names the folder itself, not a file; a first component such as "C:" would
    // make Windows read the joined path as one on another drive.
    if (parts.empty()) return std::nullopt;
    if (parts[0].size() >= 2 && is_letter(parts[0][0]) && parts[0][1] == ':') return std::nullopt;

    // Joined as text with the system's own separator, so that every path built on it reads as
    // the system writes paths (path::operator/ would let a later part such as "C:" replace the
    // earlier ones).
    std::string joined;
    for (auto p : parts) {
        if (!joined.empty()) joined += static_cast<char>(fs::path::preferred_separator);
        joined += p;
    }
    return platform::path_from_utf8(joined);
}

}  // namespace vintrela
