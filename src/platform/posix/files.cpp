/*
 * Implements files.h for the host with POSIX calls. The writing and removing operations first ask
 * fault_for for a seamed error. fault_for checks the set_fault list under a mutex, then parses
 * VINTRELA_FAULTS, comparing lexically normalized paths. replace_file and copy_file_over go
 * through replace_with: a temporary ".name.XXXXXX" file beside the target is filled, given its
 * mode, closed and renamed over the target. remove_replace_leftovers matches that same name
 * pattern. Holds own no descriptor here: FileHoldData is empty and a hold stands only for a check
 * that passed.
 */
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/env.h"
#include "platform/posix/host_seams.h"

namespace vintrela::platform {
namespace fs = std::filesystem;

namespace {

std::mutex g_faults_mutex;
// Faults added by set_fault, guarded by g_faults_mutex. The first entry matching a path wins, so a
// later set_fault for the same path has no effect until clear_faults.
std::vector<std::pair<fs::path, int>> g_faults;

fs::path normal(const fs::path& p) {
    // The normalization is lexical only: nothing is read from disk, so "a/./b/../c" matches "a/c",
    // but a link never matches its target.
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
    // The environment is read again on every call, so a change to VINTRELA_FAULTS takes effect at
    // once; in-process faults are checked first.
    if (auto faults = env_var("VINTRELA_FAULTS")) {
        std::string_view rest = *faults;
        while (!rest.empty()) {
            auto nl = rest.find('\n');
            std::string_view entry = rest.substr(0, nl);
            // The last entry needs no trailing line feed.
            rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
            auto colon = entry.find(':');
            if (colon == std::string_view::npos) continue;
            int code = 0;
            // The code is the decimal digits before the first colon; any other character makes it
            // 0 and skips the entry. So "5:/a:b" gives 5 for "/a:b", and "x5:/a" gives nothing.
            for (char c : entry.substr(0, colon)) {
                if (c < '0' || c > '9') {
                    code = 0;
                    break;
                }
                code = code * 10 + (c - '0');
            }
            // The entry's path is normalized too, so "13:/opt/app/" matches a request for
            // "/opt/app".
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

// Windows runs a file by its extension; the stand-in machine lets ".exe" files run.
mode_t mode_for(const fs::path& p) {
    const std::string ext = p.extension().string();
    // extension() keeps its dot; OR-ing 0x20 lowercases ASCII letters. So ".EXE" gets 0755, and
    // ".exe2", of size 5, gets 0644.
    const bool exe = ext.size() == 4 && (ext[1] | 0x20) == 'e' && (ext[2] | 0x20) == 'x' &&
                     (ext[3] | 0x20) == 'e';
    return exe ? 0755 : 0644;
}

std::expected<void, IoError> write_all(int fd, const std::byte* at, std::size_t left) {
    // A short write moves on to write the rest, and a write interrupted by a signal is tried
    // again. Any other failure returns its errno.
    while (left > 0) {
        const ssize_t n = ::write(fd, at, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(os_error(errno));
        }
        at += n;
        left -= static_cast<std::size_t>(n);
    }
    return {};
}

// Fills a new file, made exclusively beside `p` (O_EXCL: nothing that stands there, a link
// least of all, is opened), through `fill`, then renames it over `p`. The rename replaces
// whatever stands at `p` (a link included) and never writes through it.
template <class Fill>
std::expected<void, IoError> replace_with(const fs::path& p, mode_t mode, Fill&& fill) {
    // The fault is checked before anything is created, so a faulted path leaves no temporary
    // behind.
    if (int code = fault_for(p)) return std::unexpected(os_error(code));
    // For "/opt/app/data.json" the template is "/opt/app/.data.json.XXXXXX"; a bare name goes
    // under "./". The temporary sits in the same folder, so the rename stays on one file system.
    std::string temp = p.has_parent_path() ? p.parent_path().string() : std::string(".");
    temp += "/.";
    temp += p.filename().string();
    temp += ".XXXXXX";
    // mkostemp rewrites the X's in temp itself, so temp holds the real name for the unlink and
    // rename below.
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return std::unexpected(os_error(errno));
    auto fail = [&](int err) -> std::expected<void, IoError> {
        ::unlink(temp.c_str());
        return std::unexpected(os_error(err));
    };
    std::expected<void, IoError> filled;
    // mkostemp creates the file with mode 0600, so fchmod gives it the wanted mode before any data
    // goes in.
    if (::fchmod(fd, mode) != 0) {
        filled = std::unexpected(os_error(errno));
    } else {
        filled = fill(fd);
    }
    // On a fill failure, close's own result is ignored and the fill's error is returned.
    if (!filled) {
        ::close(fd);
        ::unlink(temp.c_str());
        return filled;
    }
    // A failing close counts as a failed write: the temporary is removed and `p` stays as it was.
    if (::close(fd) != 0) return fail(errno);
    // The rename swaps in the finished file in one step, so readers of `p` see the old file or the
    // new one, never a part-written one.
    if (::rename(temp.c_str(), p.c_str()) != 0) return fail(errno);
    return {};
}

}  // namespace

void set_fault(const fs::path& p, int code) {
    std::lock_guard lock(g_faults_mutex);
    // Appends, so an earlier fault for the same path keeps winning.
    g_faults.emplace_back(normal(p), code);
}

void clear_faults() {
    std::lock_guard lock(g_faults_mutex);
    g_faults.clear();
}

namespace {
// Atomic, so a test thread can set it while other threads read it, without the mutex.
std::atomic<bool> g_skip_retry_pauses{false};
}

void set_retry_pauses_skipped(bool skipped) {
    g_skip_retry_pauses = skipped;
}
bool retry_pauses_skipped() {
    return g_skip_retry_pauses;
}

std::expected<void, IoError> remove_tree(const fs::path& p) {
    if (int code = fault_for(p)) return std::unexpected(os_error(code));
    std::error_code ec;
    // `p` itself is examined, links not followed, so a link whose target is missing still counts
    // as present and is removed as a link.
    const auto st = fs::symlink_status(p, ec);
    if (ec) return from_ec(ec);
    // A missing path is reported as ENOENT, so callers see not_found rather than a removal of
    // nothing.
    if (!fs::exists(st)) return std::unexpected(os_error(ENOENT));
    fs::remove_all(p, ec);
    return from_ec(ec);
}

std::expected<void, IoError> remove_file(const fs::path& p) {
    if (int code = fault_for(p)) return std::unexpected(os_error(code));
    // unlink removes a link itself, never its target.
    if (::unlink(p.c_str()) != 0) return std::unexpected(os_error(errno));
    return {};
}

std::expected<void, IoError> remove_empty_folder(const fs::path& p) {
    if (int code = fault_for(p)) return std::unexpected(os_error(code));
    // rmdir refuses a folder that still holds anything and leaves it untouched.
    if (::rmdir(p.c_str()) != 0) return std::unexpected(os_error(errno));
    return {};
}

std::expected<void, IoError> write_file(const fs::path& p, std::span<const std::byte> data) {
    if (int code = fault_for(p)) return std::unexpected(os_error(code));
    // Unlike replace_file, this opens `p` directly: it follows a link standing there and truncates
    // before writing. The mode applies only when the file is newly created.
    const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode_for(p));
    if (fd < 0) return std::unexpected(os_error(errno));
    if (auto written = write_all(fd, data.data(), data.size()); !written) {
        ::close(fd);
        return written;
    }
    if (::close(fd) != 0) return std::unexpected(os_error(errno));
    return {};
}

std::expected<void, IoError> replace_file(const fs::path& p, std::span<const std::byte> data) {
    return replace_with(p, mode_for(p),
                        [&](int fd) { return write_all(fd, data.data(), data.size()); });
}

std::expected<void, IoError> copy_file_over(const fs::path& from, const fs::path& to) {
    // The fault is checked before the source is opened, so a faulted target fails even when the
    // source is missing.
    if (int code = fault_for(to)) return std::unexpected(os_error(code));
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return std::unexpected(os_error(errno));
    struct stat st {};
    if (::fstat(in, &st) != 0) {
        const int err = errno;
        ::close(in);
        return std::unexpected(os_error(err));
    }
    // Read and write ourselves: every failure keeps its own code (a short copy must not turn a
    // full disk into a vague input/output error).
    auto copied = replace_with(to, st.st_mode & 0777, [&](int out) -> std::expected<void, IoError> {
        std::vector<std::byte> buf(1 << 20);
        for (;;) {
            const ssize_t n = ::read(in, buf.data(), buf.size());
            if (n < 0) {
                if (errno == EINTR) continue;
                return std::unexpected(os_error(errno));
            }
            // A read of 0 bytes is the end of the source and ends the copy with success.
            if (n == 0) return {};
            if (auto w = write_all(out, buf.data(), static_cast<std::size_t>(n)); !w) return w;
        }
    });
    ::close(in);
    // The source stays open until replace_with returns, because the fill reads from it.
    return copied;
}

void remove_replace_leftovers(const fs::path& p) {
    // replace_with's temporary name: "." and the file's name, ".", then mkostemp's six letters
    // and digits.
    const std::string prefix = "." + p.filename().string() + ".";
    DIR* d = ::opendir(p.has_parent_path() ? p.parent_path().c_str() : ".");
    if (!d) return;
    const int dfd = ::dirfd(d);
    while (const dirent* e = ::readdir(d)) {
        const std::string_view name = e->d_name;
        // A name of any other length, such as ".data.json.tmp", is skipped before the characters
        // are checked.
        if (name.size() != prefix.size() + 6 || !name.starts_with(prefix)) continue;
        const std::string_view tail = name.substr(prefix.size());
        const auto alnum = [](char c) {
            return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        };
        if (!std::all_of(tail.begin(), tail.end(), alnum)) continue;
        // mkostemp made it a plain file of ours; anything else at such a name is not.
        struct stat st {};
        // The entry is examined without following a link. Only a regular file owned by the
        // effective user is removed.
        if (::fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
            st.st_uid != ::geteuid()) {
            continue;
        }
        (void)::unlinkat(dfd, e->d_name, 0);
    }
    ::closedir(d);
}

std::expected<FolderListing, IoError> list_folder(const fs::path& folder) {
    // opendir follows a link standing at `folder`.
    DIR* d = ::opendir(folder.c_str());
    if (!d) return std::unexpected(os_error(errno));
    const int dfd = ::dirfd(d);
    FolderListing listing;
    struct stat st {};
    // The identity comes from the open descriptor, so it is that of the folder actually listed,
    // even if the path is changed meanwhile.
    if (::fstat(dfd, &st) != 0) {
        const int err = errno;
        ::closedir(d);
        return std::unexpected(os_error(err));
    }
    listing.identity = {static_cast<std::uint64_t>(st.st_dev),
                        static_cast<std::uint64_t>(st.st_ino)};
    for (;;) {
        errno = 0;
        const dirent* e = ::readdir(d);
        // A listing that fails cannot be taken further; what was read stands.
        if (!e) break;
        const std::string_view name = e->d_name;
        if (name == "." || name == "..") continue;
        // An entry that vanished or cannot be examined since it was read is left out.
        if (::fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        FolderEntry entry;
        entry.name = name;
        // Examined with AT_SYMLINK_NOFOLLOW, a link to a folder is not a folder.
        entry.is_folder = S_ISDIR(st.st_mode);
        // A link's own size is the length of the text it points to; folders, devices and sockets
        // keep 0.
        if (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode))
            entry.size = static_cast<std::uint64_t>(st.st_size);
        entry.identity = {static_cast<std::uint64_t>(st.st_dev),
                          static_cast<std::uint64_t>(st.st_ino)};
        listing.entries.push_back(std::move(entry));
    }
    ::closedir(d);
    return listing;
}

bool is_link(const fs::path& p) {
    std::error_code ec;
    // A missing path, or one that cannot be examined, gives false; the host knows only symbolic
    // links.
    return fs::is_symlink(fs::symlink_status(p, ec));
}

std::expected<fs::path, IoError> resolved_path(const fs::path& p) {
    std::error_code ec;
    // canonical resolves every link and every "." and ".." on the way, and fails when the path
    // does not exist.
    fs::path real = fs::canonical(p, ec);
    if (ec) return std::unexpected(io_error(ec));
    return real;
}

// The host has no mandatory sharing modes, so a hold owns nothing.
struct FileHoldData {};

void FileHoldRelease::operator()(FileHoldData* hold) const noexcept {
    delete hold;
}

std::expected<FileHold, IoError> hold_file(const fs::path& p) {
    std::error_code ec;
    // Links are followed. A folder or other non-file gives ENOENT; an error from examining the
    // path is returned as it is.
    if (!fs::is_regular_file(p, ec)) return std::unexpected(ec ? io_error(ec) : os_error(ENOENT));
    return FileHold(new FileHoldData);
}

std::expected<FileHold, IoError> copy_file_held(const fs::path& from, const fs::path& to) {
    if (int code = fault_for(to)) return std::unexpected(os_error(code));
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return std::unexpected(os_error(errno));
    struct stat st {};
    if (::fstat(in, &st) != 0) {
        const int err = errno;
        ::close(in);
        return std::unexpected(os_error(err));
    }
    const int out =
        ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, st.st_mode & 0700);
    if (out < 0) {
        const int err = errno;
        ::close(in);
        return std::unexpected(os_error(err));
    }
    std::expected<void, IoError> copied;
    std::vector<std::byte> buf(1 << 20);
    for (;;) {
        const ssize_t n = ::read(in, buf.data(), buf.size());
        // EINTR is retried. Another read error is recorded and ends the loop, and a read of 0 ends
        // it with success.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) copied = std::unexpected(os_error(errno));
        if (n <= 0) break;
        copied = write_all(out, buf.data(), static_cast<std::size_t>(n));
        if (!copied) break;
    }
    ::close(in);
    // Linux refuses to start a file that is open for writing: the copy is closed first. Nobody
    // else can reach it in its private folder.
    if (::close(out) != 0 && copied) copied = std::unexpected(os_error(errno));
    if (!copied) {
        ::unlink(to.c_str());
        return std::unexpected(copied.error());
    }
    return FileHold(new FileHoldData);
}

}  // namespace vintrela::platform
