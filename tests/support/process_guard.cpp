#include "support/process_guard.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace vintrela::test {
namespace fs = std::filesystem;

namespace {

constexpr const char* MARKER_VAR = "VINTRELA_TEST_PROCESS_MARK";

// Plain reads: a process that ends while we read it must not make the stream throw.
std::string read_all(const fs::path& p) {
    std::string out;
    const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return out;
    char buf[4096];
    ssize_t n = 0;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
    return out;
}

std::vector<pid_t> all_pids() {
    std::vector<pid_t> out;
    DIR* d = ::opendir("/proc");
    if (!d) return out;
    while (const dirent* e = ::readdir(d)) {
        char* end = nullptr;
        const long pid = std::strtol(e->d_name, &end, 10);
        if (pid > 0 && *end == '\0' && pid != ::getpid()) out.push_back(static_cast<pid_t>(pid));
    }
    ::closedir(d);
    return out;
}

// State and parent from /proc/PID/stat; state 0 when the process is gone.
std::pair<char, pid_t> stat_of(pid_t pid) {
    const std::string stat = read_all("/proc/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(')');
    char state = 0;
    long ppid = 0;
    if (close == std::string::npos ||
        std::sscanf(stat.c_str() + close + 1, " %c %ld", &state, &ppid) != 2) {
        return {0, 0};
    }
    return {state, static_cast<pid_t>(ppid)};
}

}  // namespace

ProcessGuard::ProcessGuard()
    : marker_(std::to_string(::getpid()) + "-" +
              std::to_string(std::chrono::steady_clock::now().time_since_epoch().count())) {
    ::setenv(MARKER_VAR, marker_.c_str(), 1);
}

ProcessGuard::~ProcessGuard() {
    ::unsetenv(MARKER_VAR);
    // Stop them all before killing any, so that none starts another meanwhile.
    const std::vector<pid_t> pids = marked();
    for (pid_t pid : pids) ::kill(pid, SIGSTOP);
    for (pid_t pid : marked()) ::kill(pid, SIGKILL);
    for (pid_t pid : pids) ::kill(pid, SIGKILL);
    wait_until([&] { return marked().empty(); }, std::chrono::seconds(30));
}

std::vector<pid_t> ProcessGuard::marked() const {
    const std::string needle = std::string(MARKER_VAR) + "=" + marker_;
    std::vector<pid_t> out;
    for (pid_t pid : all_pids()) {
        if (!alive(pid)) continue;
        const std::string env = read_all("/proc/" + std::to_string(pid) + "/environ");
        for (std::size_t at = 0; at < env.size();) {
            const auto end = env.find('\0', at);
            const std::string_view entry =
                std::string_view(env).substr(at, end == std::string::npos ? end : end - at);
            if (entry == needle) {
                out.push_back(pid);
                break;
            }
            if (end == std::string::npos) break;
            at = end + 1;
        }
    }
    return out;
}

std::vector<pid_t> processes_of(const fs::path& exe) {
    std::vector<pid_t> out;
    for (pid_t pid : all_pids()) {
        std::error_code ec;
        if (fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec) == exe && alive(pid)) {
            out.push_back(pid);
        }
    }
    return out;
}

std::vector<pid_t> children_of(pid_t parent) {
    std::vector<pid_t> out;
    for (pid_t pid : all_pids()) {
        if (stat_of(pid).second == parent && alive(pid)) out.push_back(pid);
    }
    return out;
}

bool alive(pid_t pid) {
    const char state = stat_of(pid).first;
    return state != 0 && state != 'Z' && state != 'X';
}

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return done();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

void copy_program(const fs::path& from, const fs::path& to) {
    fs::create_directories(to.parent_path());
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
    fs::permissions(to, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec);
}

bool waits_for_flock(pid_t pid) {
    // "1: -> FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF": a waiter, with its process id.
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line)) {
        std::istringstream words(line);
        std::string number, arrow, kind, advisory, mode, who;
        if (!(words >> number >> arrow >> kind >> advisory >> mode >> who)) continue;
        if (arrow == "->" && kind == "FLOCK" && who == std::to_string(pid)) return true;
    }
    return false;
}

namespace {

// True while the process waits in one of the calls that a started program waits in for good
// (sleep's nanosleep, a shell's wait for its child): past the dynamic loader and the C
// library's start-up, which open files (libraries, the locale archive) for a moment.
bool waiting(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
    long call = -1;
    if (!(in >> call)) return false;
    return call == SYS_nanosleep || call == SYS_clock_nanosleep || call == SYS_wait4 ||
           call == SYS_waitid;
}

}  // namespace

std::map<std::string, std::filesystem::path> open_descriptors(pid_t pid) {
    // Up to twenty seconds for a loaded machine to bring the process to its wait.
    for (int attempt = 0; attempt < 2000 && !waiting(pid); ++attempt) {
        if (::kill(pid, 0) != 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::map<std::string, std::filesystem::path> fds;
    const std::filesystem::path folder =
        std::filesystem::path("/proc") / std::to_string(pid) / "fd";
    std::error_code ec;
    for (const auto& fd : std::filesystem::directory_iterator(folder, ec))
        fds[fd.path().filename()] = std::filesystem::read_symlink(fd.path(), ec);
    return fds;
}

}  // namespace vintrela::test
