#include "install/cleanup.h"

#include <algorithm>
#include <string_view>

#include "install/constants.h"
#include "platform/env.h"
#include "platform/path_text.h"

namespace vintrela {
namespace fs = std::filesystem;

namespace {

// A path goes into the command only when cmd.exe reads back the very same path: inside double
// quotes "&", "^", ";" and blanks are plain text, but a double quote or a line break ends the
// quoted part (the rest would run as commands of its own), and "%" can be expanded even there
// (a name between two "%" signs becomes the variable's value). A display form that replaced
// invalid parts with U+FFFD would name another file.
std::optional<std::string> quoted_for_cmd(const fs::path& p) {
    std::string text = platform::display_path(p);
    if (platform::path_from_utf8(text) != p) return std::nullopt;
    const bool unsafe = std::ranges::any_of(text, [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u < 0x20 || c == '"' || c == '%';
    });
    if (unsafe) return std::nullopt;
    return "\"" + text + "\"";
}

}  // namespace

std::string cleanup_command(const fs::path& data_folder, const std::optional<fs::path>& folder,
                            const std::optional<fs::path>& self) {
    // About two seconds: three echo requests, one second apart.
    std::string cmd = "ping 127.0.0.1 -n 3 >nul";
    if (auto q = quoted_for_cmd(data_folder); q && !data_folder.empty()) {
        cmd += " & rmdir /s /q " + *q;
    }
    if (folder) {
        auto uninstaller = quoted_for_cmd(*folder / UNINSTALLER_EXE);
        auto dir = quoted_for_cmd(*folder);
        if (uninstaller && dir) cmd += " & del /f /q " + *uninstaller + " & rmdir " + *dir;
    }
    if (self) {
        if (auto q = quoted_for_cmd(*self)) cmd += " & del /f /q " + *q;
    }
    return cmd;
}

platform::CleanupPlan cleanup_plan(const fs::path& data_folder, bool uninstall, bool child,
                                   const std::optional<fs::path>& folder) {
    platform::CleanupPlan plan;
    plan.data_folder = data_folder;
    if (folder) {
        plan.uninstaller = *folder / UNINSTALLER_EXE;
        plan.install_folder = *folder;
    }
    // Only the temporary copy deletes itself; without a known path it simply stays.
    if (uninstall && child) plan.self = platform::current_exe();
    plan.command = cleanup_command(data_folder, folder, plan.self);
    return plan;
}

void schedule_cleanup(const fs::path& data_folder, bool uninstall, bool child,
                      const std::optional<fs::path>& folder) {
    platform::start_cleanup(cleanup_plan(data_folder, uninstall, child, folder));
}

}  // namespace vintrela
