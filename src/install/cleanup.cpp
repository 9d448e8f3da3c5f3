#include "install/cleanup.h"

#include <algorithm>
#include <type_traits>

#include "base/product.h"
#include "platform/env.h"
#include "platform/path_text.h"

namespace vintrela {
namespace fs = std::filesystem;

namespace {

// Inside double quotes cmd.exe takes an expanded value as plain text, up to a double quote or
// the end of the line: a path holding either would let the rest run as commands of its own.
bool fits_between_quotes(const fs::path& p) {
    return std::ranges::none_of(p.native(), [](auto c) {
        return static_cast<std::make_unsigned_t<decltype(c)>>(c) < 0x20 || c == '"';
    });
}

// The command text and its variables, built one removal at a time.
struct CommandBuilder {
    platform::CleanupPlan& plan;

    void add(std::string_view verb, const fs::path& p) {
        if (!fits_between_quotes(p)) return;
        const std::string name = "VINTRELA_CLEANUP_" + std::to_string(plan.variables.size() + 1);
        plan.command += " & ";
        plan.command += verb;
        plan.command += " \"%" + name + "%\"";
        plan.variables.emplace_back(name, p);
    }
};

// The hand-off folder that holds `self`: the temporary copy's own, which goes with it.
std::optional<fs::path> handoff_folder_of(const fs::path& self) {
    const auto begins = [](const fs::path& p) {
        return platform::path_to_utf8(p.filename()).starts_with(HANDOFF_FOLDER_PREFIX);
    };
    if (!begins(self) || !self.has_parent_path() || !begins(self.parent_path()))
        return std::nullopt;
    return self.parent_path();
}

}  // namespace

platform::CleanupPlan cleanup_plan(const fs::path& data_folder,
                                   const std::optional<fs::path>& folder,
                                   const std::optional<fs::path>& self) {
    platform::CleanupPlan plan;
    plan.data_folder = data_folder;
    if (folder) {
        plan.uninstaller = *folder / UNINSTALLER_EXE;
        plan.install_folder = *folder;
    }
    if (self) {
        plan.self = *self;
        plan.self_folder = handoff_folder_of(*self);
    }
    // About two seconds: three echo requests, one second apart.
    plan.command = "ping 127.0.0.1 -n 3 >nul";
    CommandBuilder cmd{plan};
    if (!data_folder.empty()) cmd.add("rmdir /s /q", data_folder);
    // The folder goes only together with its uninstaller: a plain rmdir of a folder that still
    // holds it would fail anyway.
    if (folder && fits_between_quotes(*plan.uninstaller) && fits_between_quotes(*folder)) {
        cmd.add("del /f /q", *plan.uninstaller);
        cmd.add("rmdir", *folder);
    }
    if (self) cmd.add("del /f /q", *self);
    if (plan.self_folder) cmd.add("rmdir", *plan.self_folder);
    return plan;
}

platform::CleanupPlan cleanup_plan(const fs::path& data_folder, bool uninstall, bool child,
                                   const std::optional<fs::path>& folder) {
    // Only the temporary copy deletes itself; without a known path it simply stays.
    std::optional<fs::path> self;
    if (uninstall && child) self = platform::current_exe();
    return cleanup_plan(data_folder, folder, self);
}

void schedule_cleanup(const fs::path& data_folder, bool uninstall, bool child,
                      const std::optional<fs::path>& folder) {
    platform::start_cleanup(cleanup_plan(data_folder, uninstall, child, folder));
}

}  // namespace vintrela
