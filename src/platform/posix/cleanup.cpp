#include "platform/cleanup.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

extern char** environ;

namespace vintrela::platform {

namespace {

// Fixed text: the paths arrive as $1..$5 and are never part of what the shell parses. An
// empty argument stands for an item that is not there.
constexpr char kScript[] =
    "PATH=/usr/bin:/bin; export PATH\n"
    "sleep 2\n"
    "[ -n \"$1\" ] && rm -rf -- \"$1\"\n"
    "[ -n \"$2\" ] && rm -f -- \"$2\"\n"
    "[ -n \"$3\" ] && rmdir -- \"$3\"\n"
    "[ -n \"$4\" ] && rm -f -- \"$4\"\n"
    "[ -n \"$5\" ] && rmdir -- \"$5\"\n"
    "exit 0\n";

// Runs in the grandchild, between fork and exec: async-signal-safe calls only.
[[noreturn]] void exec_cleanup_shell(char* const argv[]) {
    const int null = ::open("/dev/null", O_RDWR);
    if (null < 0) ::_exit(127);
    for (int fd = 0; fd <= 2; ++fd) {
        if (null != fd && ::dup2(null, fd) < 0) ::_exit(127);
    }
    if (::close_range(3, ~0U, 0) != 0) {
        const long max = ::sysconf(_SC_OPEN_MAX);
        for (long fd = 3; fd < (max > 0 ? max : 1024); ++fd) ::close(static_cast<int>(fd));
    }
    // Ignored signals and the blocked set would survive exec; the shell starts clean.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &dfl, nullptr);
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execve("/bin/sh", argv, environ);
    ::_exit(127);
}

}  // namespace

void start_cleanup(const CleanupPlan& plan) {
    // Everything the children need is built before fork: a threaded program's child may not
    // allocate.
    const std::string data = plan.data_folder.native();
    const std::string uninstaller = plan.uninstaller ? plan.uninstaller->native() : std::string();
    const std::string folder = plan.install_folder ? plan.install_folder->native() : std::string();
    const std::string self = plan.self ? plan.self->native() : std::string();
    const std::string self_folder = plan.self_folder ? plan.self_folder->native() : std::string();
    const char* const argv[] = {
        "/bin/sh",           "-c",           kScript,      "vintrela-cleanup",  data.c_str(),
        uninstaller.c_str(), folder.c_str(), self.c_str(), self_folder.c_str(), nullptr};

    const pid_t child = ::fork();
    if (child < 0) return;  // nothing is removed, nothing is reported
    if (child == 0) {
        // A session of its own and a parent that is gone at once: the shell outlives the
        // program, no terminal hang-up reaches it, and init reaps it.
        ::setsid();
        const pid_t grandchild = ::fork();
        if (grandchild != 0) ::_exit(0);
        exec_cleanup_shell(const_cast<char* const*>(argv));
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace vintrela::platform
