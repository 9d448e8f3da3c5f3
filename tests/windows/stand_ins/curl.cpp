// Stands in for the curl.exe that Windows carries and Wine does not, so that no test touches
// the network. The test says what a download does through the environment:
//   VINTRELA_TEST_CURL=fail=N     the download fails: exit code N (22: the server's error status)
//   VINTRELA_TEST_CURL=copy=PATH  the file PATH is "downloaded": copied to the "-o" path, exit 0
//   unset, or anything else       no network: exit code 6, as curl's "could not resolve host"
// With VINTRELA_TEST_CURL_LOG=PATH it appends its arguments to that file, one a line, in UTF-8.
#include <string>

#include "console.h"

namespace {

void log_args(int argc, wchar_t** argv) {
    const auto log = stand_in::env(L"VINTRELA_TEST_CURL_LOG");
    if (!log) return;
    std::wstring text;
    for (int i = 1; i < argc; ++i) text += std::wstring(argv[i]) + L"\n";
    text += L"--\n";  // one call ends here
    const std::string bytes = stand_in::encode(text, CP_UTF8);
    const HANDLE h = CreateFileW(log->c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                                 OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(h);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    log_args(argc, argv);
    std::wstring output;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::wstring_view(argv[i]) == L"-o") output = argv[i + 1];

    const std::wstring what = stand_in::env(L"VINTRELA_TEST_CURL").value_or(L"");
    if (what.rfind(L"fail=", 0) == 0) return _wtoi(what.c_str() + 5);
    if (what.rfind(L"copy=", 0) == 0) {
        if (output.empty()) return 2;  // curl: a failed initialisation
        // 23: curl's code for a body it could not write.
        return CopyFileW(what.c_str() + 5, output.c_str(), FALSE) ? 0 : 23;
    }
    return 6;
}
