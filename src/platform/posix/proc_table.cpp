#include "platform/posix/proc_table.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string_view>

#include "platform/posix/fd.h"

namespace vintrela::platform::host {
namespace fs = std::filesystem;

std::string proc_file(pid_t pid, const char* name) {
    const std::string path = "/proc/" + std::to_string(pid) + "/" + name;
    const Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return {};
    std::string out;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buf, sizeof buf);
        if (n > 0) {
            out.append(buf, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    return out;
}

// The command name in parentheses may itself hold blanks and parentheses, so the fields are
// read after the last ")".
pid_t parent_of(pid_t pid) {
    const std::string stat = proc_file(pid, "stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return -1;
    char state = 0;
    long ppid = -1;
    if (std::sscanf(stat.c_str() + close + 1, " %c %ld", &state, &ppid) != 2) return -1;
    return static_cast<pid_t>(ppid);
}

// Windows cannot remove a running executable; the kernel marks one that was removed.
std::string image_name(pid_t pid) {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
    if (ec) return {};
    std::string name = exe.filename().string();
    constexpr std::string_view DELETED = " (deleted)";
    if (name.ends_with(DELETED)) name.erase(name.size() - DELETED.size());
    return name;
}

std::vector<ProcEntry> process_table() {
    std::vector<ProcEntry> out;
    DIR* d = ::opendir("/proc");
    if (!d) return out;
    while (dirent* e = ::readdir(d)) {
        char* end = nullptr;
        const long pid = std::strtol(e->d_name, &end, 10);
        if (pid <= 0 || *end != '\0') continue;
        ProcEntry p;
        p.pid = static_cast<pid_t>(pid);
        p.ppid = parent_of(p.pid);
        if (p.ppid < 0) continue;  // gone meanwhile
        p.image = image_name(p.pid);
        out.push_back(std::move(p));
    }
    ::closedir(d);
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.pid < b.pid; });
    return out;
}

std::vector<pid_t> descendants_of(pid_t root) {
    const std::vector<ProcEntry> table = process_table();
    std::set<pid_t> found{root};
    // A child may have a smaller id than its parent once ids wrap, so passes go on until one
    // adds nobody.
    for (bool more = true; more;) {
        more = false;
        for (const ProcEntry& p : table) {
            if (found.contains(p.ppid) && found.insert(p.pid).second) more = true;
        }
    }
    found.erase(root);
    return {found.begin(), found.end()};
}

}  // namespace vintrela::platform::host
