#include "platform/env.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/posix/host_seams.h"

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

std::optional<std::filesystem::path> env_folder(std::string_view name) {
    auto p = env_path(name);
    if (!p || !p->is_absolute()) return std::nullopt;
    return p;
}

std::filesystem::path machine_root() {
    if (auto v = env_var("VINTRELA_MACHINE"); v && !v->empty()) return *v;
    if (auto v = env_var("XDG_DATA_HOME"); v && !v->empty()) {
        return std::filesystem::path(*v) / "vintrela-machine";
    }
    std::filesystem::path home = env_var("HOME").value_or("/");
    return home / ".local" / "share" / "vintrela-machine";
}

namespace {

// A Windows machine always has its system folders, the Public Desktop among them; a fresh
// stand-in machine gets them the first time one is asked for.
std::filesystem::path machine_folder(const std::filesystem::path& relative) {
    const auto root = machine_root();
    std::error_code ec;
    for (const char* standard : {"Program Files", "ProgramData", "Users/Public/Desktop"}) {
        std::filesystem::create_directories(root / standard, ec);
    }
    return root / relative;
}

}  // namespace

std::filesystem::path fallback_program_files() {
    return machine_folder("Program Files");
}
std::filesystem::path fallback_program_data() {
    return machine_folder("ProgramData");
}
std::filesystem::path fallback_public() {
    return machine_folder("Users/Public");
}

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

std::uint32_t process_id() {
    return static_cast<std::uint32_t>(::getpid());
}

std::vector<std::string> program_args(int argc, char** argv) {
    if (argc < 1) return {};
    return std::vector<std::string>(argv + 1, argv + argc);
}

void restrict_library_search() {}

}  // namespace vintrela::platform
