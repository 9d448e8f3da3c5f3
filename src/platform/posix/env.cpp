/*
 * Answers the questions of env.h for the host from getenv, /proc and getpid. The system-folder
 * fallbacks name folders under machine_root(), and restrict_library_search does nothing.
 */
#include "platform/env.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/posix/host_seams.h"
#include "platform/posix/standin_machine.h"

namespace vintrela::platform {

std::optional<std::string> env_var(std::string_view name) {
    const std::string key(name);
    // getenv gives a pointer even for a variable set to empty text, so that case returns "" rather
    // than nothing.
    if (const char* v = std::getenv(key.c_str())) return std::string(v);
    return std::nullopt;
}

std::optional<std::filesystem::path> env_path(std::string_view name) {
    if (auto v = env_var(name)) return std::filesystem::path(*v);
    return std::nullopt;
}

std::optional<std::filesystem::path> env_folder(std::string_view name) {
    auto p = env_path(name);
    // An empty or relative value such as "tmp" gives nothing, so no caller ends up acting relative
    // to the working folder.
    if (!p || !p->is_absolute()) return std::nullopt;
    return p;
}

std::filesystem::path fallback_program_files() {
    return standin::system_folder(machine_root(), "Program Files");
}
std::filesystem::path fallback_program_data() {
    return standin::system_folder(machine_root(), "ProgramData");
}
std::filesystem::path fallback_public() {
    return standin::system_folder(machine_root(), "Users/Public");
}

std::filesystem::path temp_dir() {
    // An empty TMPDIR counts as unset and falls back to /tmp.
    if (auto v = env_var("TMPDIR"); v && !v->empty()) return *v;
    return "/tmp";
}

std::optional<std::filesystem::path> current_exe() {
    std::error_code ec;
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    // Any read failure, or an empty link target, gives nothing.
    if (ec || p.empty()) return std::nullopt;
    return p;
}

std::uint32_t process_id() {
    return static_cast<std::uint32_t>(::getpid());
}

std::vector<std::string> program_args(int argc, char** argv) {
    // argv[0], the program's own name, is skipped; an argc below 1 gives no arguments.
    if (argc < 1) return {};
    return std::vector<std::string>(argv + 1, argv + argc);
}

void restrict_library_search() {}

}  // namespace vintrela::platform
