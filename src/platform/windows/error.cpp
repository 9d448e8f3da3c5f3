#include "platform/error.h"

#include <cerrno>

#include "base/text.h"
#include "platform/windows/wide.h"

namespace vintrela::platform {

namespace {

// The C runtime's codes that the standard library's file operations report through errno,
// as the Windows codes they stand for, so that their texts read like every other system error.
struct ErrnoCode {
    int errno_value;
    int win32;
};
constexpr ErrnoCode kErrnoCodes[] = {
    {ENOENT, ERROR_PATH_NOT_FOUND},
    {ENOTDIR, ERROR_DIRECTORY},
    {EACCES, ERROR_ACCESS_DENIED},
    {EPERM, ERROR_ACCESS_DENIED},
    {EEXIST, ERROR_ALREADY_EXISTS},
    {ENOTEMPTY, ERROR_DIR_NOT_EMPTY},
    {ENOSPC, ERROR_DISK_FULL},
    {EINVAL, ERROR_INVALID_PARAMETER},
    {ENAMETOOLONG, ERROR_FILENAME_EXCED_RANGE},
    {EBUSY, ERROR_BUSY},
    {EROFS, ERROR_WRITE_PROTECT},
    {EMFILE, ERROR_TOO_MANY_OPEN_FILES},
    {ENOMEM, ERROR_NOT_ENOUGH_MEMORY},
    {EXDEV, ERROR_NOT_SAME_DEVICE},
};

}  // namespace

std::string os_error_text(int code) {
    wchar_t buf[1024];
    DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                             static_cast<DWORD>(code), 0, buf, static_cast<DWORD>(std::size(buf)),
                             nullptr);
    // The system's messages end with a line break, which this one-line text leaves out.
    while (n > 0 && (buf[n - 1] == L'\r' || buf[n - 1] == L'\n' || buf[n - 1] == L' ')) --n;
    const std::string msg = n > 0 ? win::narrow(std::wstring_view(buf, n))
                                  : fill("Unknown error {}", {std::to_string(code)});
    return fill("{} (os error {})", {msg, std::to_string(code)});
}

bool is_not_found_code(int code) {
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ||
           code == ERROR_INVALID_DRIVE || code == ERROR_BAD_NETPATH || code == ERROR_BAD_NET_NAME;
}

IoError os_error(int code) {
    return {code, os_error_text(code), is_not_found_code(code)};
}

IoError io_error(const std::error_code& ec) {
    if (ec.category() == std::system_category()) return os_error(ec.value());
    if (ec.category() == std::generic_category()) {
        for (const auto& [errno_value, win32] : kErrnoCodes) {
            if (errno_value == ec.value()) return os_error(win32);
        }
    }
    return {0, ec.message(), false};
}

int last_os_error() {
    return static_cast<int>(GetLastError());
}

}  // namespace vintrela::platform
