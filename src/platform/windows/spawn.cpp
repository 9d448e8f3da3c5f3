/*
 * Starts child processes on Windows with a controlled set of inherited handles. spawn makes
 * inheritable duplicates of the three standard handles and names only those in a
 * PROC_THREAD_ATTRIBUTE_HANDLE_LIST. It passes that list through an extended STARTUPINFO, so
 * CreateProcessW hands on nothing else. The duplicates close when spawn returns, by which time the
 * child holds its own copies. program_file resolves a bare program name against the system folder,
 * and open_null gives a handle to the NUL device for standard streams that should go nowhere.
 */
#include "platform/windows/spawn.h"

#include <vector>

namespace vintrela::platform::win {
namespace fs = std::filesystem;

namespace {

IoError last_error() {
    return os_error(static_cast<int>(GetLastError()));
}

// An inheritable copy of `h` for one start, or none when there is nothing to hand on.
Handle inheritable_copy(HANDLE h) {
    // A null or invalid handle yields an empty Handle, so that slot stays out of the list and the
    // child gets nothing there.
    if (!h || h == INVALID_HANDLE_VALUE) return {};
    HANDLE copy = nullptr;
    // The copy, not the original, is marked inheritable, so the caller's handle keeps its own
    // inherit flag.
    if (!DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(), &copy, 0, TRUE,
                         DUPLICATE_SAME_ACCESS)) {
        return {};
    }
    return Handle(copy);
}

}  // namespace

std::expected<fs::path, IoError> program_file(const fs::path& program) {
    // Anything with a folder part, even a relative one such as "bin\\x.exe", is returned
    // unchanged, and so is an empty path.
    if (program.has_parent_path() || !program.has_filename()) return program;
    std::wstring dir(MAX_PATH, L'\0');
    for (;;) {
        const UINT n = GetSystemDirectoryW(dir.data(), static_cast<UINT>(dir.size()));
        if (n == 0) return std::unexpected(last_error());
        // A result below the buffer size is the length copied, terminator excluded: a 19-character
        // folder in the 260-slot buffer returns 19, and dir is cut to 19.
        if (n < dir.size()) {
            dir.resize(n);
            break;
        }
        dir.resize(n);  // too small: n is the size needed, its terminator included
    }
    return fs::path(dir) / program;
}

Handle open_null() {
    return Handle(CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                              nullptr));
}

std::expected<Handle, IoError> spawn(const SpawnRequest& request) {
    // An absent std_handles means this process's own three standard handles; any of them may be
    // null when the process has none.
    const StdHandles given = request.std_handles.value_or(
        StdHandles{GetStdHandle(STD_INPUT_HANDLE), GetStdHandle(STD_OUTPUT_HANDLE),
                   GetStdHandle(STD_ERROR_HANDLE)});
    // The handles are inheritable only as these copies, and the list below names them alone:
    // the child gets exactly its standard handles.
    Handle in = inheritable_copy(given.input);
    Handle out = inheritable_copy(given.output);
    Handle err = inheritable_copy(given.error);
    std::vector<HANDLE> inherited;
    for (const Handle* h : {&in, &out, &err}) {
        if (*h) inherited.push_back(h->get());
    }

    STARTUPINFOEXW si{};
    si.StartupInfo.cb = sizeof si.StartupInfo;
    std::vector<unsigned char> list_memory;
    LPPROC_THREAD_ATTRIBUTE_LIST list = nullptr;
    // With no handle to hand on, no list is built and inheritance is switched off below, so the
    // child inherits nothing.
    if (!inherited.empty()) {
        si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
        si.StartupInfo.hStdInput = in.get();
        si.StartupInfo.hStdOutput = out.get();
        si.StartupInfo.hStdError = err.get();
        SIZE_T size = 0;
        // This first call only reports the size a one-attribute list needs; it is expected to
        // fail.
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        list_memory.resize(size);
        list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list_memory.data());
        if (!InitializeProcThreadAttributeList(list, 1, 0, &size))
            return std::unexpected(last_error());
        if (!UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited.data(),
                                       inherited.size() * sizeof(HANDLE), nullptr, nullptr)) {
            const IoError e = last_error();
            DeleteProcThreadAttributeList(list);
            return std::unexpected(e);
        }
        si.lpAttributeList = list;
        // cb grows to cover the whole extended structure; together with
        // EXTENDED_STARTUPINFO_PRESENT this makes CreateProcessW read lpAttributeList.
        si.StartupInfo.cb = sizeof si;
    }

    std::wstring line = request.command_line;  // CreateProcessW may write into it
    std::wstring environment = request.environment;
    const DWORD flags = request.flags | (list ? EXTENDED_STARTUPINFO_PRESENT : 0) |
                        (environment.empty() ? 0 : CREATE_UNICODE_ENVIRONMENT);
    PROCESS_INFORMATION pi{};
    const BOOL ok =
        CreateProcessW(request.file.c_str(), line.data(), nullptr, nullptr, list ? TRUE : FALSE,
                       flags, environment.empty() ? nullptr : environment.data(),
                       request.cwd.empty() ? nullptr : request.cwd.c_str(), &si.StartupInfo, &pi);
    // The error is read before DeleteProcThreadAttributeList runs, because that call could change
    // the thread's last error.
    const IoError failure = ok ? IoError{} : last_error();
    if (list) DeleteProcThreadAttributeList(list);
    if (!ok) return std::unexpected(failure);
    // Only the process handle is returned; the primary thread's handle is closed here.
    CloseHandle(pi.hThread);
    return Handle(pi.hProcess);
}

}  // namespace vintrela::platform::win
