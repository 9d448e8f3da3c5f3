#include "platform/cleanup.h"

#include "platform/windows/spawn.h"

namespace vintrela::platform {

namespace {

bool same_name(std::wstring_view a, std::wstring_view b) {
    return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// The program's own environment with the plan's variables set in it, as a block for
// CreateProcessW. The paths go in as their exact UTF-16 text.
std::wstring environment_with(
    const std::vector<std::pair<std::string, std::filesystem::path>>& set) {
    std::vector<std::wstring> names;
    for (const auto& [name, path] : set) names.push_back(win::widen(name));
    std::wstring block;
    if (wchar_t* own = GetEnvironmentStringsW()) {
        for (const wchar_t* entry = own; *entry; entry += wcslen(entry) + 1) {
            const std::wstring_view text = entry;
            // Names such as "=C:" begin with "=": the name ends at the next one.
            const std::wstring_view name = text.substr(0, text.find(L'=', 1));
            bool replaced = false;
            for (const auto& n : names) replaced = replaced || same_name(name, n);
            if (!replaced) block.append(text).push_back(L'\0');
        }
        FreeEnvironmentStringsW(own);
    }
    for (std::size_t i = 0; i < set.size(); ++i) {
        block.append(names[i]).append(L"=").append(set[i].second.native()).push_back(L'\0');
    }
    block.push_back(L'\0');
    return block;
}

}  // namespace

void start_cleanup(const CleanupPlan& plan) {
    auto cmd = win::program_file(L"cmd.exe");
    if (!cmd) return;
    // One argument, raw: "/s" makes cmd.exe drop exactly this outer pair of quotes and run the
    // text between them as written. "/d" skips the AutoRun commands of the registry, which the
    // user's unelevated programs can set and which would otherwise run with our rights. The
    // paths come from the environment: cmd.exe expands each "%NAME%" once and reads the value
    // between its quotes as plain text. "/v:off" keeps it that way whatever the registry's
    // DelayedExpansion says: delayed expansion would read "!" in a value after the quotes.
    const std::wstring line =
        win::quote_arg(cmd->native()) + L" /d /v:off /s /c \"" + win::widen(plan.command) + L"\"";
    // It starts in the system folder: a process whose working folder lies in the install
    // folder would keep that folder from being removed.
    auto system_folder = cmd->parent_path();
    win::Handle null = win::open_null();
    if (!null) return;
    // Never waited for: our handle goes at once, and a failed start is dropped.
    (void)win::spawn({*cmd, line, CREATE_NO_WINDOW, system_folder,
                      win::StdHandles{null.get(), null.get(), null.get()},
                      environment_with(plan.variables)});
}

}  // namespace vintrela::platform
