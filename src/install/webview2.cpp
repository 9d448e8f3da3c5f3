#include <string>

#include "base/product.h"
#include "install/system_checks.h"
#include "install/uninstall_entry.h"
#include "platform/registry.h"

namespace vintrela {

bool webview2_runtime_present() {
    using platform::Hive;
    // The runtime's installer records its version under one of these client keys; the first
    // names the 32-bit node explicitly, so every key is opened in the default view.
    const std::pair<Hive, std::string_view> keys[] = {
        {Hive::local_machine, "SOFTWARE\\WOW6432Node\\Microsoft\\EdgeUpdate\\Clients\\"},
        {Hive::local_machine, "SOFTWARE\\Microsoft\\EdgeUpdate\\Clients\\"},
        {Hive::current_user, "Software\\Microsoft\\EdgeUpdate\\Clients\\"},
    };
    for (const auto& [hive, prefix] : keys) {
        const std::string path = std::string(prefix) + std::string(WEBVIEW2_RUNTIME_GUID);
        auto key = platform::reg_open_key(hive, path, platform::RegView::default_view);
        if (!key) continue;
        const std::optional<std::string> version = read_reg_text(*key, "pv");
        // A runtime that was removed can leave "0.0.0.0" behind.
        if (version && !version->empty() && *version != "0.0.0.0") return true;
    }
    return false;
}

}  // namespace vintrela
