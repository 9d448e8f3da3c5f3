// The stand-in machine's tasklist.exe and taskkill.exe, answered from the host's /proc. A
// machine sees only its own processes: those whose environment, as they started, names the same
// machine root, as the processes of one Wine prefix see only each other.
#include "platform/posix/standin_tasks.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string_view>

#include "base/text.h"
#include "platform/env.h"
#include "platform/posix/fd.h"
#include "platform/posix/host_seams.h"
#include "platform/posix/proc_table.h"
#include "platform/posix/standin_machine.h"

namespace vintrela::platform::standin {
namespace fs = std::filesystem;
using host::image_name;
using host::parent_of;
using host::proc_file;
using host::ProcEntry;
using host::process_table;

namespace {

// Like the processes of a Wine prefix, a stand-in machine sees only its own processes: those
// whose environment, as they started, names the same machine root. Tests on their own machines
// then never see nor end each other's products, nor a developer's.
fs::path machine_of(pid_t pid) {
    const std::string env = proc_file(pid, "environ");
    std::map<std::string_view, std::string_view> vars;
    for (std::size_t at = 0; at < env.size();) {
        auto end = env.find('\0', at);
        if (end == std::string::npos) end = env.size();
        const std::string_view entry = std::string_view(env).substr(at, end - at);
        if (const auto eq = entry.find('='); eq != std::string_view::npos) {
            vars.emplace(entry.substr(0, eq), entry.substr(eq + 1));
        }
        at = end + 1;
    }
    return standin::root_in([&](std::string_view name) -> std::optional<std::string> {
        auto it = vars.find(name);
        if (it == vars.end()) return std::nullopt;
        return std::string(it->second);
    });
}

// The same folder however it is spelt (a trailing "/", a linked root): compared by device and
// inode when both exist, else by their lexical form without a trailing separator.
bool same_folder(const fs::path& a, const fs::path& b) {
    struct stat sa {
    }, sb{};
    if (::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0) {
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    }
    auto plain = [](fs::path p) {
        p = p.lexically_normal();
        if (!p.has_filename() && p != p.root_path()) p = p.parent_path();
        return p;
    };
    return plain(a) == plain(b);
}

bool on_this_machine(pid_t pid, const fs::path& root) {
    return same_folder(machine_of(pid), root);
}

// Resident memory in KiB, from /proc/PID/status.
long resident_kib(pid_t pid) {
    const std::string status = proc_file(pid, "status");
    const auto at = status.find("\nVmRSS:");
    if (at == std::string::npos) return 0;
    return std::strtol(status.c_str() + at + 7, nullptr, 10);
}

// "12345" as "12,345".
std::string grouped(long n) {
    std::string digits = std::to_string(n);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
        out.push_back(digits[i]);
    }
    return out;
}

IoError invalid_argument(std::string_view program, std::string_view arg) {
    // The system programs' own complaint; it is what their error output would say.
    return {
        0,
        fill("ERROR: Invalid argument/option - '{}'.\r\nType \"{} /?\" for usage.", {arg, program}),
        false};
}

bool switch_is(std::string_view arg, std::string_view name) {
    return ascii_iequals(arg, name);
}

// tasklist /fi "imagename eq NAME" /fo csv [/nh]: the rows of the matching processes.
}  // namespace

std::expected<std::string, IoError> tasklist(const std::vector<std::string>& args) {
    std::optional<std::string> image;
    bool csv = false;
    bool header = true;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (switch_is(a, "/nh")) {
            header = false;
        } else if (switch_is(a, "/fo") && i + 1 < args.size()) {
            if (!switch_is(args[++i], "csv"))
                return std::unexpected(invalid_argument("TASKLIST", args[i]));
            csv = true;
        } else if (switch_is(a, "/fi") && i + 1 < args.size() && !image) {
            // "imagename eq NAME": words separated by blanks, keywords in any letter case.
            const std::string& f = args[++i];
            const auto first = f.find_first_not_of(' ');
            const auto key_end = f.find(' ', first);
            const auto op = f.find_first_not_of(' ', key_end);
            const auto op_end = f.find(' ', op);
            const auto value = f.find_first_not_of(' ', op_end);
            if (first == std::string::npos || key_end == std::string::npos ||
                op == std::string::npos || op_end == std::string::npos ||
                value == std::string::npos ||
                !switch_is(std::string_view(f).substr(first, key_end - first), "imagename") ||
                !switch_is(std::string_view(f).substr(op, op_end - op), "eq")) {
                return std::unexpected(
                    IoError{0, "ERROR: The search filter cannot be recognized.", false});
            }
            std::string name = f.substr(value);
            while (!name.empty() && name.back() == ' ') name.pop_back();
            image = name;
        } else {
            return std::unexpected(invalid_argument("TASKLIST", a));
        }
    }
    // Only the comma-separated form is answered; the table form has no reader here.
    if (!csv) return std::unexpected(invalid_argument("TASKLIST", "/fo"));

    std::string out;
    if (header) out += "\"Image Name\",\"PID\",\"Session Name\",\"Session#\",\"Mem Usage\"\r\n";
    bool any = false;
    const fs::path root = machine_root();
    for (const ProcEntry& p : process_table()) {
        if (p.image.empty() || (image && !ascii_iequals(p.image, *image))) continue;
        if (!on_this_machine(p.pid, root)) continue;
        any = true;
        out += fill("\"{}\",\"{}\",\"Console\",\"1\",\"{} K\"\r\n",
                    {p.image, std::to_string(p.pid), grouped(resident_kib(p.pid))});
    }
    if (!any) return "INFO: No tasks are running which match the specified criteria.\r\n";
    return out;
}

namespace {

// One process that taskkill is about to end, held by a pidfd so that a reused id cannot make
// us signal a stranger.
struct Victim {
    pid_t pid = 0;
    pid_t ppid = 0;
    host::Fd fd;
};

// Straight system calls: the C library's own wrappers are newer than some of our hosts.
int pidfd_open(pid_t pid) {
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

bool send(const Victim& v, int sig) {
    if (v.fd) return ::syscall(SYS_pidfd_send_signal, v.fd.get(), sig, nullptr, 0) == 0;
    return ::kill(v.pid, sig) == 0;
}

}  // namespace

// taskkill /f [/t] /im NAME: kills every process of that image name and, with /t, everything
// they started. Each process found is stopped first, so that none of them can start another
// behind our back; when a pass over /proc finds nobody new, all of them are killed.
std::expected<std::string, IoError> taskkill(const std::vector<std::string>& args) {
    bool force = false;
    bool tree = false;
    std::optional<std::string> image;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (switch_is(a, "/f")) {
            force = true;
        } else if (switch_is(a, "/t")) {
            tree = true;
        } else if (switch_is(a, "/im") && i + 1 < args.size() && !image) {
            image = args[++i];
        } else {
            return std::unexpected(invalid_argument("TASKKILL", a));
        }
    }
    // A polite close (no /f) asks the program's windows to close; the host has none to ask.
    if (!image) return std::unexpected(invalid_argument("TASKKILL", "/im"));
    if (!force) return std::unexpected(invalid_argument("TASKKILL", "/f"));

    const pid_t self = ::getpid();
    const fs::path root = machine_root();
    std::map<pid_t, Victim> victims;
    for (bool found = true; found;) {
        found = false;
        for (const ProcEntry& p : process_table()) {
            if (p.pid == self || victims.contains(p.pid)) continue;
            const bool named =
                !p.image.empty() && ascii_iequals(p.image, *image) && on_this_machine(p.pid, root);
            const bool child = tree && victims.contains(p.ppid);
            if (!named && !child) continue;
            Victim v{p.pid, p.ppid, host::Fd(pidfd_open(p.pid))};
            if (!v.fd && errno == ESRCH) continue;  // ended meanwhile
            // The id now pins the process; make sure it is still the one we read.
            if (v.fd) {
                const bool same =
                    named ? ascii_iequals(image_name(p.pid), *image) : parent_of(p.pid) == p.ppid;
                if (!same) continue;
            }
            send(v, SIGSTOP);
            victims.emplace(v.pid, std::move(v));
            found = true;
        }
    }

    // Standard output carries only the successes; the real program writes its complaints (no
    // such process, access denied) to the error output, which a hidden command drops.
    std::string out;
    for (auto& [pid, v] : victims) {
        const bool killed = send(v, SIGKILL);
        v.fd.reset();
        if (!killed) continue;
        if (tree) {
            out += fill(
                "SUCCESS: The process with PID {} (child process of PID {}) has been "
                "terminated.\r\n",
                {std::to_string(pid), std::to_string(v.ppid)});
        } else {
            out += fill("SUCCESS: The process \"{}\" with PID {} has been terminated.\r\n",
                        {*image, std::to_string(pid)});
        }
    }
    return out;
}

}  // namespace vintrela::platform::standin
