#pragma once
// What the stand-in programs share: text in and out, in the code page a console program
// writes to a pipe or a file.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef UNICODE
#define UNICODE
#endif
#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

namespace stand_in {

inline std::string encode(std::wstring_view text, UINT code_page) {
    if (text.empty()) return {};
    const int n = WideCharToMultiByte(code_page, 0, text.data(), static_cast<int>(text.size()),
                                      nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    if (n > 0)
        WideCharToMultiByte(code_page, 0, text.data(), static_cast<int>(text.size()), out.data(), n,
                            nullptr, nullptr);
    return out;
}

inline std::wstring decode(std::string_view text, UINT code_page) {
    if (text.empty()) return {};
    const int n =
        MultiByteToWideChar(code_page, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0)
        MultiByteToWideChar(code_page, 0, text.data(), static_cast<int>(text.size()), out.data(),
                            n);
    return out;
}

// Console programs write their output in the OEM code page when it goes to a pipe or a file.
inline void write_to(DWORD which, std::wstring_view text) {
    const std::string bytes = encode(text, CP_OEMCP);
    DWORD written = 0;
    const HANDLE h = GetStdHandle(which);
    if (h != nullptr && h != INVALID_HANDLE_VALUE && !bytes.empty())
        WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}
inline void out(std::wstring_view text) {
    write_to(STD_OUTPUT_HANDLE, text);
}
inline void err(std::wstring_view text) {
    write_to(STD_ERROR_HANDLE, text);
}

// Windows compares switches and image names without regard to case.
inline bool same_text(std::wstring_view a, std::wstring_view b) {
    return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// A switch such as "/fo", also written "-fo".
inline bool is_switch(std::wstring_view arg, std::wstring_view name) {
    return arg.size() == name.size() + 1 && (arg[0] == L'/' || arg[0] == L'-') &&
           same_text(arg.substr(1), name);
}

inline std::optional<std::wstring> env(const wchar_t* name) {
    const DWORD n = GetEnvironmentVariableW(name, nullptr, 0);
    if (n == 0) return std::nullopt;
    std::wstring value(n, L'\0');
    const DWORD got = GetEnvironmentVariableW(name, value.data(), n);
    value.resize(got < n ? got : 0);
    return value;
}

}  // namespace stand_in
