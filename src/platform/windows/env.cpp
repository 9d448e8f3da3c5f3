#include "platform/env.h"

#include "platform/windows/wide.h"

#include <shellapi.h>  // after windows.h, which it needs

namespace vintrela::platform {

namespace {

// The variable's exact UTF-16 value. GetEnvironmentVariableW answers 0 both for an empty value
// and for none; only the last error tells them apart.
std::optional<std::wstring> env_wide(std::string_view name) {
    const std::wstring key = win::widen(name);
    std::wstring value(64, L'\0');
    for (;;) {
        SetLastError(ERROR_SUCCESS);
        const DWORD n =
            GetEnvironmentVariableW(key.c_str(), value.data(), static_cast<DWORD>(value.size()));
        if (n == 0) {
            if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
            return std::wstring();
        }
        if (n < value.size()) {
            value.resize(n);
            return value;
        }
        value.resize(n);  // the size needed, with its NUL
    }
}

}  // namespace

std::optional<std::string> env_var(std::string_view name) {
    if (auto v = env_wide(name)) return win::narrow(*v);
    return std::nullopt;
}

std::optional<std::filesystem::path> env_path(std::string_view name) {
    if (auto v = env_wide(name)) return std::filesystem::path(std::move(*v));
    return std::nullopt;
}

namespace {

// A drive's full path, or a UNC path: std::filesystem takes no "\\server" for a root name.
bool is_absolute(const std::filesystem::path& p) {
    const std::wstring& s = p.native();
    const auto sep = [](wchar_t c) { return c == L'\\' || c == L'/'; };
    return p.is_absolute() || (s.size() > 2 && sep(s[0]) && sep(s[1]) && !sep(s[2]));
}

}  // namespace

std::optional<std::filesystem::path> env_folder(std::string_view name) {
    auto p = env_path(name);
    if (!p || !is_absolute(*p)) return std::nullopt;
    return p;
}

std::filesystem::path fallback_program_files() {
    return L"C:\\Program Files";
}
std::filesystem::path fallback_program_data() {
    return L"C:\\ProgramData";
}
std::filesystem::path fallback_public() {
    return L"C:\\Users\\Public";
}

std::filesystem::path temp_dir() {
    std::wstring buf(MAX_PATH + 1, L'\0');
    DWORD n = GetTempPathW(static_cast<DWORD>(buf.size()), buf.data());
    if (n > buf.size()) {
        buf.resize(n);
        n = GetTempPathW(static_cast<DWORD>(buf.size()), buf.data());
    }
    // It fails only when the system is out of resources; the Windows folder's own Temp then.
    if (n == 0 || n > buf.size()) return L"C:\\Windows\\Temp";
    buf.resize(n);
    std::filesystem::path p(std::move(buf));
    // "C:\Temp\" names the folder C:\Temp; a name joined to it must not meet an empty last part.
    if (!p.has_filename() && p.has_relative_path()) p = p.parent_path();
    return p;
}

std::vector<std::string> program_args(int, char**) {
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv) return {};
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.push_back(win::narrow(argv[i]));
    LocalFree(argv);
    return args;
}

std::optional<std::filesystem::path> current_exe() {
    std::wstring buf(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
        if (n == 0) return std::nullopt;
        // A full buffer means the name was cut short.
        if (n < buf.size()) {
            buf.resize(n);
            return std::filesystem::path(std::move(buf));
        }
        if (buf.size() >= 32768) return std::nullopt;
        buf.resize(buf.size() * 2);
    }
}

std::uint32_t process_id() {
    return GetCurrentProcessId();
}

void restrict_library_search() {
    SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
}

}  // namespace vintrela::platform
