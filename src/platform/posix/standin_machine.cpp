#include "platform/posix/standin_machine.h"

#include "base/product.h"
#include "platform/env.h"
#include "platform/posix/host_seams.h"
#include "platform/registry_text.h"

#ifndef VINTRELA_WEB_ENGINE_VERSION
#error "VINTRELA_WEB_ENGINE_VERSION (the WebKitGTK version) must be set by the build"
#endif

namespace vintrela::platform {
namespace fs = std::filesystem;

namespace standin {

namespace {

// The host's web engine stands in for the WebView2 runtime: its EdgeUpdate client key is this
// folder and the runtime's id, in the 32-bit view, where the runtime's own installer puts it.
constexpr std::string_view kRuntimeClientsKey =
    "SOFTWARE\\WOW6432Node\\Microsoft\\EdgeUpdate\\Clients\\";

}  // namespace

fs::path root_in(const EnvLookup& lookup) {
    // VINTRELA_MACHINE=/tmp/m gives /tmp/m as it is, with no subfolder added; an empty value falls
    // through to the next rule.
    if (auto v = lookup("VINTRELA_MACHINE"); v && !v->empty()) return *v;
    if (auto v = lookup("XDG_DATA_HOME"); v && !v->empty())
        return fs::path(*v) / "vintrela-machine";
    const fs::path home = lookup("HOME").value_or("/");
    return home / ".local" / "share" / "vintrela-machine";
}

fs::path system_folder(const fs::path& root, const fs::path& relative) {
    std::error_code ec;
    // These are made on every call and errors are ignored through ec; `relative` itself is not
    // made unless it is one of them.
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
    const std::string runtime_key =
        std::string(kRuntimeClientsKey) + std::string(WEBVIEW2_RUNTIME_GUID);
    auto parts = resolve(Hive::local_machine, runtime_key, RegView::default_view);
    // Each resolved part becomes a subkey of the one before, so `at` ends on the deepest key,
    // which alone gets "pv".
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
