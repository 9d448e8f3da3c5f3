// A downloaded "bootstrapper" without a signature: it must never run. When it does, it leaves
// the file named by VINTRELA_TEST_BOOTSTRAPPER_RAN with its arguments, for the test to find.
#include "../stand_ins/console.h"

int wmain(int argc, wchar_t** argv) {
    const auto marker = stand_in::env(L"VINTRELA_TEST_BOOTSTRAPPER_RAN");
    if (!marker) return 0;
    std::wstring text;
    for (int i = 1; i < argc; ++i) text += std::wstring(argv[i]) + L"\n";
    const std::string bytes = stand_in::encode(text, CP_UTF8);
    const HANDLE h = CreateFileW(marker->c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return 0;
    DWORD written = 0;
    WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(h);
    return 0;
}
