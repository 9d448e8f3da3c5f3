// Stands in for Windows' taskkill.exe, whose Wine version refuses "/t". It answers the form the
// setup program uses, as Windows does: "/f /t /im NAME" ends every process of that image name
// by force (TerminateProcess), together with the processes each of them started, and their
// descendants. A process counts as started by another only when it was created after it, so a
// parent id that the system has given to a new process again does not pull that one in.
#include "console.h"

#include <tlhelp32.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

struct Proc {
    DWORD pid = 0;
    DWORD parent = 0;
    std::wstring image;
    ULONGLONG created = 0;  // 0: unknown (the process could not be opened)
};

ULONGLONG creation_time(DWORD pid) {
    const HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (h == nullptr) return 0;
    FILETIME created{}, exited{}, kernel{}, user{};
    ULONGLONG t = 0;
    if (GetProcessTimes(h, &created, &exited, &kernel, &user))
        t = (ULONGLONG{created.dwHighDateTime} << 32) | created.dwLowDateTime;
    CloseHandle(h);
    return t;
}

std::vector<Proc> processes() {
    std::vector<Proc> list;
    const HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snap == INVALID_HANDLE_VALUE) return list;
    PROCESSENTRY32W pe{};
    pe.dwSize = sizeof pe;
    for (BOOL more = Process32FirstW(snap, &pe); more; more = Process32NextW(snap, &pe))
        list.push_back({pe.th32ProcessID, pe.th32ParentProcessID, pe.szExeFile,
                        creation_time(pe.th32ProcessID)});
    CloseHandle(snap);
    return list;
}

bool started_by(const Proc& child, const Proc& parent) {
    return child.parent == parent.pid && child.pid != parent.pid && parent.created != 0 &&
           child.created >= parent.created;
}

std::wstring reason(DWORD code) {
    wchar_t* text = nullptr;
    FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring s = text ? text : L"";
    if (text) LocalFree(text);
    while (!s.empty() && (s.back() == L'\r' || s.back() == L'\n' || s.back() == L' ')) s.pop_back();
    return s.empty() ? L"error " + std::to_wstring(code) : s;
}

std::wstring pid_text(const Proc& p, bool tree) {
    return tree ? L"with PID " + std::to_wstring(p.pid) + L" (child process of PID " +
                      std::to_wstring(p.parent) + L")"
                : L"\"" + p.image + L"\" with PID " + std::to_wstring(p.pid);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    bool force = false, tree = false;
    std::vector<std::wstring> images;
    for (int i = 1; i < argc; ++i) {
        const std::wstring_view a = argv[i];
        if (stand_in::is_switch(a, L"f")) {
            force = true;
        } else if (stand_in::is_switch(a, L"t")) {
            tree = true;
        } else if (stand_in::is_switch(a, L"im") && i + 1 < argc) {
            images.emplace_back(argv[++i]);
        } else {
            stand_in::err(L"ERROR: Invalid argument/option - '" + std::wstring(a) + L"'.\r\n" +
                          L"Type \"TASKKILL /?\" for usage.\r\n");
            return 1;
        }
    }
    if (images.empty()) {
        stand_in::err(L"ERROR: Invalid syntax. Neither /FI nor /PID nor /IM were specified.\r\n");
        return 1;
    }

    const std::vector<Proc> all = processes();
    const DWORD self = GetCurrentProcessId();
    int code = 0;
    std::vector<DWORD> ended;
    for (const std::wstring& image : images) {
        std::vector<Proc> targets;
        for (const Proc& p : all)
            if (p.pid != self && stand_in::same_text(p.image, image)) targets.push_back(p);
        if (targets.empty()) {
            stand_in::err(L"ERROR: The process \"" + image + L"\" not found.\r\n");
            code = 128;
            continue;
        }
        // Each target first, so that it starts nothing new, then what it started, level by level.
        for (std::size_t i = 0; tree && i < targets.size(); ++i)
            for (const Proc& p : all)
                if (p.pid != self && started_by(p, targets[i]) &&
                    std::none_of(targets.begin(), targets.end(),
                                 [&](const Proc& t) { return t.pid == p.pid; }))
                    targets.push_back(p);
        for (const Proc& p : targets) {
            if (std::find(ended.begin(), ended.end(), p.pid) != ended.end()) continue;
            if (!force) {
                stand_in::err(L"ERROR: The process " + pid_text(p, tree) +
                              L" could not be terminated.\r\nReason: This process can only be "
                              L"terminated forcefully (with /F option).\r\n");
                code = 1;
                continue;
            }
            const HANDLE h = OpenProcess(PROCESS_TERMINATE, FALSE, p.pid);
            DWORD failure = h ? 0 : GetLastError();
            if (h) {
                if (!TerminateProcess(h, 1)) failure = GetLastError();
                CloseHandle(h);
            }
            if (failure != 0) {
                stand_in::err(L"ERROR: The process " + pid_text(p, tree) +
                              L" could not be terminated.\r\nReason: " + reason(failure) + L"\r\n");
                code = 1;
                continue;
            }
            ended.push_back(p.pid);
            stand_in::out(L"SUCCESS: The process " + pid_text(p, tree) +
                          L" has been terminated.\r\n");
        }
    }
    return code;
}
