#include "platform/posix/registry_keys.h"

#include <cerrno>

#include "base/text.h"

namespace vintrela::platform::standin {

Key& hive_root(Store& store, Hive hive) {
    return hive == Hive::local_machine ? store.hklm : store.hkcu;
}

std::expected<std::vector<std::string>, IoError> resolve(Hive hive, std::string_view path,
                                                         RegView view) {
    std::vector<std::string> parts;
    if (!path.empty()) {
        std::size_t start = 0;
        while (true) {
            const std::size_t end = path.find('\\', start);
            const std::string_view part = path.substr(start, end - start);
            if (part.empty()) return std::unexpected(os_error(EINVAL));
            parts.push_back(sanitize_utf8(part));
            if (end == std::string_view::npos) break;
            start = end + 1;
        }
    }
    // WOW64 redirection: a 32-bit program's "Software\X" lives in "Software\WOW6432Node\X";
    // a path that already names the node is not redirected twice.
    if (hive == Hive::local_machine && view == RegView::wow64_32 && parts.size() >= 2 &&
        ascii_iequals(parts[0], "Software") && !ascii_iequals(parts[1], "WOW6432Node")) {
        parts.insert(parts.begin() + 1, "WOW6432Node");
    }
    // A key deeper than Windows allows would make a store that reads back as damaged.
    if (parts.size() > kMaxKeyDepth) return std::unexpected(os_error(EINVAL));
    return parts;
}

// ascii_iequals without its copies: the store compares names often.
bool same_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

Key* child(Key& key, std::string_view name) {
    for (Key& k : key.subkeys) {
        if (same_name(k.name, name)) return &k;
    }
    return nullptr;
}

Key* walk(Key& root, const std::vector<std::string>& parts) {
    Key* at = &root;
    for (const std::string& part : parts) {
        at = child(*at, part);
        if (!at) return nullptr;
    }
    return at;
}

Value* find_value(Key& key, std::string_view name) {
    for (Value& v : key.values) {
        if (same_name(v.name, name)) return &v;
    }
    return nullptr;
}

}  // namespace vintrela::platform::standin
