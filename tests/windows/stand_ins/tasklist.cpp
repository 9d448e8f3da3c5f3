// Stands in for Windows' tasklist.exe, which prints nothing under Wine. It answers the forms
// the setup program asks for, as Windows does: the processes as comma-separated lines
// ("/fo csv"), without the header line with "/nh", filtered by image name
// ("/fi "imagename eq NAME"", also "ne", a trailing "*" as a wildcard). Processes come from
// Toolhelp32. Other output forms and filters are refused with an error.
#include "console.h"

#include <psapi.h>
#include <tlhelp32.h>

#include <cwctype>
#include <string>
#include <vector>

namespace {

// One "/fi" condition. `equal` is true for "eq" and false for "ne". A pattern that ends in "*"
// matches by prefix, and any other pattern must match the whole image name; both comparisons
// ignore case. A process is listed only when every filter given matches it.
struct Filter {
    bool equal = true;
    std::wstring pattern;

    bool matches(std::wstring_view image) const {
        bool hit;
        // Only a trailing star is a wildcard. For example, "Vintrela*" gives the head "Vintrela",
        // which matches "vintrela.exe". The size test keeps `substr` within the image name.
        if (!pattern.empty() && pattern.back() == L'*') {
            const std::wstring_view head = std::wstring_view(pattern).substr(0, pattern.size() - 1);
            hit = image.size() >= head.size() &&
                  stand_in::same_text(image.substr(0, head.size()), head);
        } else {
            hit = stand_in::same_text(image, pattern);
        }
        // For "ne" the answer is inverted: a name that does not hit the pattern passes.
        return hit == equal;
    }
};

// Splits on runs of blanks and drops empty pieces, so "  imagename  eq  x " gives three words.
std::vector<std::wstring> words(std::wstring_view text) {
    std::vector<std::wstring> out;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && std::iswspace(text[i])) ++i;
        std::size_t j = i;
        while (j < text.size() && !std::iswspace(text[j])) ++j;
        if (j > i) out.emplace_back(text.substr(i, j - i));
        i = j;
    }
    return out;
}

// "imagename eq Vintrela.exe": name, operator, value (which may hold blanks).
bool parse_filter(std::wstring_view text, Filter& f) {
    const std::vector<std::wstring> w = words(text);
    if (w.size() < 3 || !stand_in::same_text(w[0], L"imagename")) return false;
    if (stand_in::same_text(w[1], L"eq"))
        f.equal = true;
    else if (stand_in::same_text(w[1], L"ne"))
        f.equal = false;
    else
        return false;
    // The value is the rest of the text from its first word on.
    std::size_t at = text.find(w[0]) + w[0].size();
    at = text.find(w[1], at) + w[1].size();
    // Each word is looked for after the end of the one before, so the value keeps its inner
    // blanks: "imagename eq My App.exe " gives "My App.exe" once the trailing blank is trimmed.
    f.pattern = std::wstring(text.substr(text.find(w[2], at)));
    while (!f.pattern.empty() && std::iswspace(f.pattern.back())) f.pattern.pop_back();
    return true;
}

// Puts a comma before each digit whose count of remaining digits is a multiple of three, so
// 1234567 becomes "1,234,567".
std::wstring grouped(unsigned long long n) {
    std::wstring digits = std::to_wstring(n), out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += L',';
        out += digits[i];
    }
    return out;
}

// The working set in KiB, grouped as Windows shows it. For example, 5,242,880 bytes gives "5,120
// K". A process that cannot be opened or queried gives "N/A".
std::wstring memory_usage(DWORD pid) {
    const HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (h == nullptr) return L"N/A";
    PROCESS_MEMORY_COUNTERS pmc{};
    pmc.cb = sizeof pmc;
    const BOOL ok = GetProcessMemoryInfo(h, &pmc, sizeof pmc);
    CloseHandle(h);
    return ok ? grouped(pmc.WorkingSetSize / 1024) + L" K" : L"N/A";
}

std::wstring quoted(std::wstring_view s) {
    return L"\"" + std::wstring(s) + L"\"";
}

int refuse(std::wstring_view arg) {
    stand_in::err(L"ERROR: Invalid argument/option - '" + std::wstring(arg) + L"'.\r\n" +
                  L"Type \"TASKLIST /?\" for usage.\r\n");
    return 1;
}

}  // namespace

// Switches are read in order, and "/fo" and "/fi" take the next argument. If that argument is
// missing, `i + 1 < argc` fails and the switch is refused as unknown.
int wmain(int argc, wchar_t** argv) {
    std::vector<Filter> filters;
    bool header = true;
    bool csv = false;
    for (int i = 1; i < argc; ++i) {
        const std::wstring_view a = argv[i];
        if (stand_in::is_switch(a, L"nh")) {
            header = false;
        } else if (stand_in::is_switch(a, L"fo") && i + 1 < argc) {
            if (!stand_in::same_text(argv[++i], L"csv")) {
                stand_in::err(L"tasklist (test stand-in): only \"/fo csv\" is answered\r\n");
                return 1;
            }
            csv = true;
        } else if (stand_in::is_switch(a, L"fi") && i + 1 < argc) {
            Filter f;
            if (!parse_filter(argv[++i], f)) {
                stand_in::err(L"ERROR: The search filter cannot be recognized.\r\n");
                return 1;
            }
            filters.push_back(std::move(f));
        } else {
            return refuse(a);
        }
    }
    // Without "/fo csv" nothing is printed, even when every other switch was accepted.
    if (!csv) {
        stand_in::err(L"tasklist (test stand-in): only \"/fo csv\" is answered\r\n");
        return 1;
    }

    const HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snap == INVALID_HANDLE_VALUE) {
        stand_in::err(L"ERROR: The process list cannot be read.\r\n");
        return 1;
    }
    std::wstring lines;
    PROCESSENTRY32W pe{};
    pe.dwSize = sizeof pe;
    for (BOOL more = Process32FirstW(snap, &pe); more; more = Process32NextW(snap, &pe)) {
        const std::wstring_view image = pe.szExeFile;
        bool keep = true;
        for (const Filter& f : filters) keep = keep && f.matches(image);
        if (!keep) continue;
        DWORD session = 0;
        ProcessIdToSessionId(pe.th32ProcessID, &session);
        // Session 0 is named "Services" and every other session "Console". Each field is quoted,
        // and each line ends in CRLF.
        lines += quoted(image) + L"," + quoted(std::to_wstring(pe.th32ProcessID)) + L"," +
                 quoted(session == 0 ? L"Services" : L"Console") + L"," +
                 quoted(std::to_wstring(session)) + L"," + quoted(memory_usage(pe.th32ProcessID)) +
                 L"\r\n";
    }
    CloseHandle(snap);

    // When no process matches, only the INFO line is printed and the exit code is 0. The header is
    // left out even without "/nh".
    if (lines.empty()) {
        // Windows says so on standard output, whatever the output form.
        stand_in::out(L"INFO: No tasks are running which match the specified criteria.\r\n");
        return 0;
    }
    if (header)
        stand_in::out(L"\"Image Name\",\"PID\",\"Session Name\",\"Session#\",\"Mem Usage\"\r\n");
    stand_in::out(lines);
    return 0;
}
