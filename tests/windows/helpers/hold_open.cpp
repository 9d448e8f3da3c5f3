// Holds files open without sharing, as a program that has them in use does, so that the
// uninstall meets real sharing violations.
//   hold_open.exe READY RELEASE FILE...
// Opens every FILE with share mode 0, then creates READY and keeps the files open until
// RELEASE exists (at most five minutes, so that a broken test leaves nothing running).
#include "../stand_ins/console.h"

int wmain(int argc, wchar_t** argv) {
    if (argc < 4) {
        stand_in::err(L"usage: hold_open READY RELEASE FILE...\r\n");
        return 2;
    }
    for (int i = 3; i < argc; ++i) {
        const HANDLE h = CreateFileW(argv[i], GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            stand_in::err(L"hold_open: cannot open " + std::wstring(argv[i]) + L": error " +
                          std::to_wstring(GetLastError()) + L"\r\n");
            return 1;
        }
        // The handle stays open until the process ends.
    }
    const HANDLE ready = CreateFileW(argv[1], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
    if (ready == INVALID_HANDLE_VALUE) return 1;
    CloseHandle(ready);
    for (int waited = 0; waited < 5 * 60 * 20; ++waited) {
        if (GetFileAttributesW(argv[2]) != INVALID_FILE_ATTRIBUTES) return 0;
        Sleep(50);
    }
    return 3;
}
