#include "platform/env.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace vintrela::platform {

std::optional<std::string> env_var(std::string_view name) {
    const std::string key(name);
    if (const char* v = std::getenv(key.c_str())) return std::string(v);
    return std::nullopt;
}

std::optional<std::filesystem::path> env_path(std::string_view name) {
    if (auto v = env_var(name)) return std::filesystem::path(*v);
    return std::nullopt;
}

std::filesystem::path machine_root() {
    if (auto v = env_var("VINTRELA_MACHINE"); v && !v->empty()) return *v;
    if (auto v = env_var("XDG_DATA_HOME"); v && !v->empty()) {
        return std::filesystem::path(*v) / "vintrela-machine";
    }
    std::filesystem::path home = env_var("HOME").value_or("/");
    return home / ".local" / "share" / "vintrela-machine";
}

std::filesystem::path fallback_program_files() { return machine_root() / "Program Files"; }
std::filesystem::path fallback_program_data() { return machine_root() / "ProgramData"; }
std::filesystem::path fallback_public() { return machine_root() / "Users" / "Public"; }

std::filesystem::path temp_dir() {
    if (auto v = env_var("TMPDIR"); v && !v->empty()) return *v;
    return "/tmp";
}

std::optional<std::filesystem::path> current_exe() {
    std::error_code ec;
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || p.empty()) return std::nullopt;
    return p;
}

std::uint32_t process_id() { return static_cast<std::uint32_t>(::getpid()); }

}  // namespace vintrela::platform
