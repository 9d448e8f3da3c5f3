#include "platform/posix/spawn.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "base/text.h"
#include "platform/env.h"
#include "platform/posix/fd.h"

extern char** environ;

namespace vintrela::platform::host {
namespace fs = std::filesystem;

namespace {

bool is_runnable_file(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
}

// Between fork and exec only async-signal-safe calls run: everything is built before fork.
struct ChildPlan {
    const char* file;
    char* const* argv;
    char* const* envp;
    int image;
    const char* cwd;     // nullptr: ours
    const int* std_fds;  // three, or nullptr: ours
    int open_max;        // for marking descriptors when close_range is missing
    int report;          // the write end of the pipe that carries a failure's errno
};

void report_errno(int report, int err) {
    while (::write(report, &err, sizeof err) < 0 && errno == EINTR) {
    }
}

[[noreturn]] void exec_child(const ChildPlan& plan) {
    if (plan.std_fds) {
        // Moved above the standard places first, so that no source is overwritten before its
        // turn; dup2 gives each copy without close-on-exec.
        int moved[3];
        for (int i = 0; i < 3; ++i) {
            moved[i] = ::fcntl(plan.std_fds[i], F_DUPFD_CLOEXEC, 3);
            if (moved[i] < 0) {
                report_errno(plan.report, errno);
                ::_exit(127);
            }
        }
        for (int i = 0; i < 3; ++i) {
            if (::dup2(moved[i], i) < 0) {
                report_errno(plan.report, errno);
                ::_exit(127);
            }
        }
    }
    // Nothing of ours beyond the standard three survives the exec (the report pipe goes with
    // it, which tells the parent that the exec happened); the image stays for its interpreter.
    if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
        for (int fd = 3; fd < plan.open_max; ++fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    if (plan.image >= 0) ::fcntl(plan.image, F_SETFD, 0);
    // Ignored signals and the blocked set would survive the exec; the program starts clean.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &dfl, nullptr);
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (plan.cwd && ::chdir(plan.cwd) != 0) {
        report_errno(plan.report, errno);
        ::_exit(127);
    }
    if (plan.image >= 0) {
        ::fexecve(plan.image, plan.argv, plan.envp);
    } else {
        ::execve(plan.file, plan.argv, plan.envp);
    }
    report_errno(plan.report, errno);
    ::_exit(127);
}

int wait_for(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

}  // namespace

std::expected<fs::path, IoError> program_file(const fs::path& program) {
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
        if (!dir.empty() && dir.front() == '/' && is_runnable_file(fs::path(dir) / bare)) {
            return fs::path(dir) / bare;
        }
        at = end + 1;
    }
    return std::unexpected(os_error(ENOENT));
}

std::expected<pid_t, IoError> spawn(const SpawnRequest& request) {
    const std::string file = request.file.native();
    std::vector<std::string> arg_copy = request.argv;
    std::vector<char*> argv;
    for (std::string& a : arg_copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_copy;
    std::vector<char*> envp;
    if (request.environment) {
        env_copy = *request.environment;
        for (std::string& entry : env_copy) envp.push_back(entry.data());
        envp.push_back(nullptr);
    }
    const std::string cwd = request.cwd.native();

    Fd null;
    int std_fds[3] = {-1, -1, -1};
    if (request.std_fds) {
        const StdFds& given = *request.std_fds;
        if (given.input < 0 || given.output < 0 || given.error < 0) {
            null = Fd(::open("/dev/null", O_RDWR | O_CLOEXEC));
            if (!null) return std::unexpected(os_error(errno));
        }
        std_fds[0] = given.input < 0 ? null.get() : given.input;
        std_fds[1] = given.output < 0 ? null.get() : given.output;
        std_fds[2] = given.error < 0 ? null.get() : given.error;
    }

    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(os_error(errno));
    Fd read_end(fds[0]);
    Fd write_end(fds[1]);
    const long open_max = ::sysconf(_SC_OPEN_MAX);
    const ChildPlan plan{file.c_str(),
                         argv.data(),
                         request.environment ? envp.data() : environ,
                         request.image,
                         cwd.empty() ? nullptr : cwd.c_str(),
                         request.std_fds ? std_fds : nullptr,
                         open_max > 0 ? static_cast<int>(open_max) : 1024,
                         write_end.get()};

    const pid_t pid = ::fork();
    if (pid < 0) return std::unexpected(os_error(errno));
    if (pid == 0) {
        if (request.detached) {
            // Two forks: the middle process ends at once and is reaped below, so the program is
            // nobody's child here; the new session is the middle's, so that the program, not
            // being its leader, never gains a controlling terminal.
            ::setsid();
            const pid_t grandchild = ::fork();
            if (grandchild < 0) report_errno(plan.report, errno);
            if (grandchild != 0) ::_exit(0);
        }
        exec_child(plan);
    }
    write_end.reset();

    int status = 0;
    if (request.detached) {
        status = wait_for(pid);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            return std::unexpected(os_error(EAGAIN));
    }
    // A successful exec closes the pipe's last write end; a failure sends its errno first.
    int err = 0;
    ssize_t n = 0;
    while ((n = ::read(read_end.get(), &err, sizeof err)) < 0 && errno == EINTR) {
    }
    if (n == static_cast<ssize_t>(sizeof err)) {
        if (!request.detached) (void)wait_for(pid);
        return std::unexpected(os_error(err));
    }
    return request.detached ? 0 : pid;
}

}  // namespace vintrela::platform::host
