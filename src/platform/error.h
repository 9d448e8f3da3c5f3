#pragma once
// Errors of the operating system, in the program's own terms.
#include <string>
#include <system_error>

namespace vintrela::platform {

// One failed operation. `code` is the operating system's error code (0 when the failure did
// not come from the system); `text` is the complete text shown to the user; `not_found` says
// that the file, folder or path does not exist.
struct IoError {
    int code = 0;
    std::string text;
    bool not_found = false;
};

// The system's message for `code` in the form "{message} (os error {code})".
std::string os_error_text(int code);

// True for the codes that mean "no such file or path".
bool is_not_found_code(int code);

// The error for an operating-system code.
IoError os_error(int code);

// The error carried by a std::error_code from the standard library's file operations.
IoError io_error(const std::error_code& ec);

// The code of the calling thread's last failed system call (errno, GetLastError).
int last_os_error();

}  // namespace vintrela::platform
