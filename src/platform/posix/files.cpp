#include "platform/files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/env.h"

namespace vintrela::platform {
namespace fs = std::filesystem;

namespace {

std::mutex g_faults_mutex;
std::vector<std::pair<fs::path, int>> g_faults;

fs::path normal(const fs::path& p) {
    auto n = p.lexically_normal();
    // "a/b/" and "a/b" name the same thing.
    if (!n.empty() && !n.has_filename() && n != n.root_path()) n = n.parent_path();
    return n;
}

// The error code that the seam assigns to `p`, or 0.
int fault_for(const fs::path& p) {
    const fs::path n = normal(p);
    {
        std::lock_guard lock(g_faults_mutex);
        for (const auto& [path, code] : g_faults) {
            if (path == n) return code;
        }
    }
    if (auto faults = env_var("VINTRELA_FAULTS")) {
        std::string_view rest = *faults;
        while (!rest.empty()) {
            auto nl = rest.find('\n');
            std::string_view entry = rest.substr(0, nl);
            rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
            auto colon = entry.find(':');
            if (colon == std::string_view::npos) continue;
            int code = 0;
            for (char c : entry.substr(0, colon)) {
                if (c < '0' || c > '9') {
                    code = 0;
                    break;
                }
                code = code * 10 + (c - '0');
            }
            if (code != 0 && normal(fs::path(std::string(entry.substr(colon + 1)))) == n) {
                return code;
            }
        }
    }
    return 0;
}

std::expected<void, IoError> from_ec(const std::error_code& ec) {
    if (ec) return std::unexpected(io_error(ec));
    return {};
}

}  // namespace

void set_fault(const fs::path& p, int code) {
    std::lock_guard lock(g_faults_mutex);
    g_faults.emplace_back(normal(p), code);
}

void clear_faults() {
    std::lock_guard lock(g_faults_mutex);
    g_faults.clear();
}

std::expected<void, IoError> remove_tree(const fs::path& p) {
    if (int code = fault_for(p)) return std::unexpected(os_error(code));
    std::error_code ec;
    const auto st = fs::symlink_status(p, ec);
    if (ec) return from_ec(ec);
    if (!fs::exists(st)) return std::unexpected(os_error(ENOENT));
    fs::remove_all(p, ec);
    return from_ec(ec);
}

std::expected<void, IoError> remove_file(const fs::path& p) {
    if (int code = fault_for(p)) return std::unexpected(os_error(code));
    if (::unlink(p.c_str()) != 0) return std::unexpected(os_error(errno));
    return {};
}

std::expected<void, IoError> remove_empty_folder(const fs::path& p) {
    if (int code = fault_for(p)) return std::unexpected(os_error(code));
    if (::rmdir(p.c_str()) != 0) return std::unexpected(os_error(errno));
    return {};
}

std::expected<void, IoError> write_file(const fs::path& p, std::span<const std::byte> data) {
    if (int code = fault_for(p)) return std::unexpected(os_error(code));
    // Windows runs a file by its extension; the stand-in machine lets ".exe" files run.
    const std::string ext = p.extension().string();
    const bool exe = ext.size() == 4 && (ext[1] | 0x20) == 'e' && (ext[2] | 0x20) == 'x' &&
                     (ext[3] | 0x20) == 'e';
    const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, exe ? 0755 : 0644);
    if (fd < 0) return std::unexpected(os_error(errno));
    const std::byte* at = data.data();
    std::size_t left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, at, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int err = errno;
            ::close(fd);
            return std::unexpected(os_error(err));
        }
        at += n;
        left -= static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0) return std::unexpected(os_error(errno));
    return {};
}

std::expected<void, IoError> copy_file_over(const fs::path& from, const fs::path& to) {
    if (int code = fault_for(to)) return std::unexpected(os_error(code));
    std::error_code ec;
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
    return from_ec(ec);
}

}  // namespace vintrela::platform
