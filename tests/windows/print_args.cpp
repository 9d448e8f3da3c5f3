// The child of the process tests. Without a switch it writes its arguments, as
// CommandLineToArgvW reads them, to standard output: each in UTF-8 followed by one NUL.
//   --exit N       ends with exit code N and writes nothing
//   --std          what its standard input and error are: "in=TYPE err=TYPE"
//   --peek HANDLE  what the pipe of that handle value (hex) holds unread, or "none": it holds
//                  something only when the parent handed on a handle it did not mean to
//   --bulk N       N bytes of "x"
//   --cwd          its working folder, in UTF-8
#ifndef UNICODE
#define UNICODE
#endif
#include <windows.h>
// after windows.h, which it needs
#include <shellapi.h>

#include <cstdlib>
#include <string>

namespace {

std::string utf8(const std::wstring& w) {
    if (w.empty()) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0,
                                      nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), out.data(), n, nullptr,
                        nullptr);
    return out;
}

void write_out(const std::string& text) {
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    for (std::size_t at = 0; at < text.size();) {
        DWORD n = 0;
        if (!WriteFile(out, text.data() + at, static_cast<DWORD>(text.size() - at), &n, nullptr))
            return;
        at += n;
    }
}

const char* type_of(DWORD which) {
    const HANDLE h = GetStdHandle(which);
    if (!h || h == INVALID_HANDLE_VALUE) return "none";
    switch (GetFileType(h)) {
        case FILE_TYPE_CHAR:
            return "char";
        case FILE_TYPE_DISK:
            return "disk";
        case FILE_TYPE_PIPE:
            return "pipe";
        default:
            return "unknown";
    }
}

}  // namespace

int main() {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv) return 90;
    const std::wstring first = argc > 1 ? argv[1] : L"";
    if (first == L"--exit" && argc > 2) {
        ExitProcess(static_cast<UINT>(std::wcstoul(argv[2], nullptr, 0)));
    } else if (first == L"--std") {
        write_out(std::string("in=") + type_of(STD_INPUT_HANDLE) +
                  " err=" + type_of(STD_ERROR_HANDLE));
    } else if (first == L"--peek" && argc > 2) {
        const auto h = reinterpret_cast<HANDLE>(std::wcstoull(argv[2], nullptr, 16));
        char buf[64];
        DWORD n = 0;
        const bool held = PeekNamedPipe(h, buf, sizeof buf, &n, nullptr, nullptr) && n > 0;
        write_out(held ? std::string(buf, n) : "none");
    } else if (first == L"--bulk" && argc > 2) {
        write_out(std::string(std::wcstoul(argv[2], nullptr, 10), 'x'));
    } else if (first == L"--cwd") {
        wchar_t dir[MAX_PATH * 2];
        const DWORD n = GetCurrentDirectoryW(MAX_PATH * 2, dir);
        write_out(utf8(std::wstring(dir, n)));
    } else {
        std::string out;
        for (int i = 1; i < argc; ++i) out += utf8(argv[i]) + '\0';
        write_out(out);
    }
    LocalFree(argv);
    return 0;
}
