// Reads a message box of another program, which the X server alone cannot tell: waits for a
// dialog with the given title and writes what it shows to OUT in UTF-8, one line each:
// "text: " and the message, then "button: " and each button's label.
//   box_text.exe TITLE OUT [SECONDS]    exit 0 when read, 1 when no such box came in time
#include <string>
#include <vector>

#include "../stand_ins/console.h"

namespace {

std::wstring text_of(HWND w) {
    DWORD_PTR len = 0;
    if (!SendMessageTimeoutW(w, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 2000, &len)) return {};
    std::wstring s(len + 1, L'\0');
    DWORD_PTR got = 0;
    if (!SendMessageTimeoutW(w, WM_GETTEXT, s.size(), reinterpret_cast<LPARAM>(s.data()),
                             SMTO_ABORTIFHUNG, 2000, &got))
        return {};
    s.resize(got);
    return s;
}

std::wstring class_of(HWND w) {
    wchar_t name[64] = {};
    GetClassNameW(w, name, 64);
    return name;
}

struct Search {
    const wchar_t* title;
    HWND found = nullptr;
};

BOOL CALLBACK find_box(HWND w, LPARAM arg) {
    auto* s = reinterpret_cast<Search*>(arg);
    if (IsWindowVisible(w) && class_of(w) == L"#32770" && text_of(w) == s->title) {
        s->found = w;
        return FALSE;
    }
    return TRUE;
}

// The message first, then the buttons in the order the box keeps them.
struct Contents {
    std::wstring texts, buttons;
};

BOOL CALLBACK list_child(HWND w, LPARAM arg) {
    auto* c = reinterpret_cast<Contents*>(arg);
    const std::wstring cls = class_of(w), text = text_of(w);
    if (stand_in::same_text(cls, L"Static") && !text.empty()) c->texts += L"text: " + text + L"\n";
    if (stand_in::same_text(cls, L"Button") && IsWindowVisible(w))
        c->buttons += L"button: " + text + L"\n";
    return TRUE;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) {
        stand_in::err(L"usage: box_text TITLE OUT [SECONDS]\r\n");
        return 2;
    }
    const int seconds = argc > 3 ? _wtoi(argv[3]) : 30;
    Search search{argv[1]};
    for (int i = 0; i < seconds * 10 && !search.found; ++i) {
        EnumWindows(find_box, reinterpret_cast<LPARAM>(&search));
        if (!search.found) Sleep(100);
    }
    if (!search.found) return 1;
    Contents contents;
    EnumChildWindows(search.found, list_child, reinterpret_cast<LPARAM>(&contents));
    const std::string bytes = stand_in::encode(contents.texts + contents.buttons, CP_UTF8);
    const HANDLE h = CreateFileW(argv[2], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return 1;
    DWORD written = 0;
    WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(h);
    return 0;
}
