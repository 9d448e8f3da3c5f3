#include "platform/posix/standin_machine.h"

#include "platform/env.h"
#include "platform/registry_text.h"

#ifndef VINTRELA_WEB_ENGINE_VERSION
#error "VINTRELA_WEB_ENGINE_VERSION (the WebKitGTK version) must be set by the build"
#endif

namespace vintrela::platform {
namespace fs = std::filesystem;

namespace standin {

namespace {

// The host's web engine stands in for the WebView2 runtime: this is its EdgeUpdate client key
// in the 32-bit view, where the runtime's own installer puts it.
constexpr std::string_view kRuntimeClientKey =
    "SOFTWARE\\WOW6432Node\\Microsoft\\EdgeUpdate\\Clients\\"
    "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

}  // namespace

fs::path root_in(const EnvLookup& lookup) {
    if (auto v = lookup("VINTRELA_MACHINE"); v && !v->empty()) return *v;
    if (auto v = lookup("XDG_DATA_HOME"); v && !v->empty())
        return fs::path(*v) / "vintrela-machine";
    const fs::path home = lookup("HOME").value_or("/");
    return home / ".local" / "share" / "vintrela-machine";
}

fs::path system_folder(const fs::path& root, const fs::path& relative) {
    std::error_code ec;
    for (const char* standard : {"Program Files", "ProgramData", "Users/Public/Desktop"}) {
        fs::create_directories(root / standard, ec);
    }
    return root / relative;
}

fs::path registry_folder(const fs::path& root) {
    return root / "registry";
}

Store new_registry() {
    Store store;
    Key* at = &store.hklm;
    auto parts = resolve(Hive::local_machine, kRuntimeClientKey, RegView::default_view);
    for (const std::string& part : *parts) {
        at->subkeys.push_back(Key{part, {}, {}});
        at = &at->subkeys.back();
    }
    at->values.push_back(Value{"pv", REG_TYPE_SZ, reg_sz_bytes(VINTRELA_WEB_ENGINE_VERSION)});
    return store;
}

}  // namespace standin

fs::path machine_root() {
    return standin::root_in([](std::string_view name) { return env_var(name); });
}

}  // namespace vintrela::platform
