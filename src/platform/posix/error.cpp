/*
 * Turns errno values and std::error_code into IoError. Its text is the system message followed by
 * "(os error N)", and not_found is set for ENOENT and ENOTDIR.
 */
#include "platform/error.h"

#include <cerrno>
#include <cstring>

#include "base/text.h"

namespace vintrela::platform {

std::string os_error_text(int code) {
    char buf[256];
    // GNU strerror_r returns the message, which may or may not live in buf.
    const char* msg = strerror_r(code, buf, sizeof buf);
    return fill("{} (os error {})", {msg, std::to_string(code)});
}

bool is_not_found_code(int code) {
    // ENOTDIR counts as not found because a path such as "a.txt/b", whose parent part is a file,
    // does not exist.
    return code == ENOENT || code == ENOTDIR;
}

IoError os_error(int code) {
    return {code, os_error_text(code), is_not_found_code(code)};
}

IoError io_error(const std::error_code& ec) {
    if (ec.category() == std::generic_category() || ec.category() == std::system_category()) {
        return os_error(ec.value());
    }
    // Only generic and system codes are errno values; other categories keep their message, with
    // code 0.
    return {0, ec.message(), false};
}

int last_os_error() {
    return errno;
}

}  // namespace vintrela::platform
