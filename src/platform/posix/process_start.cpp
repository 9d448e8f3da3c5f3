// Programs started and waited for, on the host.
#include <fcntl.h>
#include <linux/close_range.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "base/text.h"
#include "platform/env.h"
#include "platform/process.h"

extern char** environ;

namespace vintrela::platform {
namespace fs = std::filesystem;

namespace {

bool is_runnable_file(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
}

// A bare name is a system program: "curl.exe" is the host's curl, found on PATH.
std::expected<fs::path, IoError> resolve(const fs::path& program) {
    const std::string name = program.native();
    if (name.find('/') != std::string::npos) return program;
    std::string bare = name;
    if (bare.size() > 4 && ascii_iequals(std::string_view(bare).substr(bare.size() - 4), ".exe")) {
        bare.resize(bare.size() - 4);
    }
    const std::string path = env_var("PATH").value_or("/usr/bin:/bin");
    for (std::size_t at = 0; at <= path.size();) {
        std::size_t end = path.find(':', at);
        if (end == std::string::npos) end = path.size();
        const std::string dir = path.substr(at, end - at);
        // Only named folders: an empty entry (the working folder) could run a planted file.
        if (!dir.empty() && dir.front() == '/' && is_runnable_file(fs::path(dir) / bare)) {
            return fs::path(dir) / bare;
        }
        at = end + 1;
    }
    return std::unexpected(os_error(ENOENT));
}

}  // namespace

Process::~Process() = default;  // an unwaited child is reaped by the system after we end

Process& Process::operator=(Process&& other) noexcept {
    native_ = std::exchange(other.native_, -1);
    return *this;
}

std::expected<Process, IoError> start_process(const fs::path& program,
                                              const std::vector<std::string>& args) {
    auto exe = resolve(program);
    if (!exe) return std::unexpected(exe.error());
    std::string path = exe->native();
    std::vector<std::string> arg_copy = args;
    std::vector<char*> argv{path.data()};
    for (std::string& a : arg_copy) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The standard handles go to the program, nothing else of ours.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    // posix_spawn reports a failed exec as its own result.
    const int err = ::posix_spawn(&pid, path.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (err != 0) return std::unexpected(os_error(err));
    return Process(pid);
}

std::expected<int, IoError> wait_process(Process& process) {
    if (process.native() <= 0) return std::unexpected(os_error(ECHILD));
    int status = 0;
    pid_t got = 0;
    while ((got = ::waitpid(static_cast<pid_t>(process.native()), &status, 0)) < 0 &&
           errno == EINTR) {
    }
    if (got < 0) return std::unexpected(os_error(errno));
    process = Process();
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return 128 + WTERMSIG(status);
}

std::expected<int, IoError> run_and_wait(const fs::path& program,
                                         const std::vector<std::string>& args,
                                         std::uint32_t /*creation_flags*/) {
    auto process = start_process(program, args);
    if (!process) return std::unexpected(process.error());
    return wait_process(*process);
}

std::expected<int, IoError> run_and_wait(const HeldFile& program,
                                         const std::vector<std::string>& args,
                                         std::uint32_t /*creation_flags*/) {
    const int fd = static_cast<int>(program.native());
    if (fd < 0) return std::unexpected(os_error(EBADF));
    std::string path = program.path().native();
    std::vector<std::string> arg_copy = args;
    std::vector<char*> argv{path.data()};
    for (std::string& a : arg_copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    sigset_t none;
    sigemptyset(&none);

    // A failed exec comes back as its errno through the pipe, which a successful exec closes.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return std::unexpected(os_error(errno));
    const pid_t pid = ::fork();
    if (pid < 0) {
        const int err = errno;
        ::close(report[0]);
        ::close(report[1]);
        return std::unexpected(os_error(err));
    }
    if (pid == 0) {
        // Only async-signal-safe calls after fork; everything they need is built above. The
        // standard handles go to the program, and of ours only the held file itself: a script's
        // interpreter reads the script through /dev/fd, so that descriptor stays open.
        ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
        ::fcntl(fd, F_SETFD, 0);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::signal(SIGPIPE, SIG_DFL);
        ::fexecve(fd, argv.data(), environ);
        const int err = errno;
        while (::write(report[1], &err, sizeof err) < 0 && errno == EINTR) {
        }
        ::_exit(127);
    }
    ::close(report[1]);
    int err = 0;
    ssize_t n = 0;
    while ((n = ::read(report[0], &err, sizeof err)) < 0 && errno == EINTR) {
    }
    ::close(report[0]);
    Process process(pid);
    auto code = wait_process(process);
    if (n == static_cast<ssize_t>(sizeof err)) return std::unexpected(os_error(err));
    return code;
}

std::expected<void, IoError> make_runnable(const HeldFile& program) {
    const int fd = static_cast<int>(program.native());
    struct stat st {};
    if (::fstat(fd, &st) != 0) return std::unexpected(os_error(errno));
    if (::fchmod(fd, st.st_mode | S_IXUSR) != 0) return std::unexpected(os_error(errno));
    return {};
}

}  // namespace vintrela::platform
