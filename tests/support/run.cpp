/*
 * Starts work in forked children. run_program execs a program with its standard streams redirected
 * to files in a temporary folder, waits for it, and collects its exit code and both texts.
 * run_in_child runs a function in a child that leads its own process group. It bounds the wait
 * with the header's polling wait_until and kills the whole group when time runs out.
 */
#include "support/run.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "support/stand_in.h"

namespace vintrela::test {

RunResult run_program(const std::filesystem::path& exe, const std::vector<std::string>& args) {
    TempFolder io;
    const auto out_path = io.path() / "out";
    const auto err_path = io.path() / "err";
    const pid_t pid = ::fork();
    // In the child, standard input comes from /dev/null, so a program that reads input meets end
    // of file at once. Standard output and standard error go to the files that are read back after
    // the wait.
    if (pid == 0) {
        const int in = ::open("/dev/null", O_RDONLY);
        const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        std::vector<char*> argv;
        std::string prog = exe.string();
        argv.push_back(prog.data());
        // execv takes mutable char pointers, so the arguments are copied first. The array ends
        // with the null pointer that execv requires.
        std::vector<std::string> copy = args;
        for (auto& a : copy) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(prog.c_str(), argv.data());
        ::_exit(127);
    }
    RunResult r;
    int status = 0;
    // The wait is retried when a signal interrupts it, so the files are read only after the child
    // has ended.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by a signal leaves exit_code at -1. A program that could not be started shows
    // up as 127, from the child's _exit.
    if (WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
    r.out = read_text(out_path);
    r.err = read_text(err_path);
    return r;
}

std::optional<int> run_in_child(const std::function<int()>& body, double seconds) {
    const pid_t pid = ::fork();
    // The child moves itself into a new group, and the parent does the same for it. Whichever call
    // runs first, kill(-pid) then reaches the child and anything it started.
    if (pid == 0) {
        ::setpgid(0, 0);
        ::_exit(body());
    }
    ::setpgid(pid, pid);  // also here, so that the group exists before a kill
    int status = 0;
    // Each poll tries to reap the child without blocking. got equals pid once the child has ended,
    // and that same call fills status.
    const bool ended = wait_until(
        [&] {
            pid_t got = 0;
            while ((got = ::waitpid(pid, &status, WNOHANG)) < 0 && errno == EINTR) {
            }
            return got == pid;
        },
        seconds);
    // On timeout the whole group is killed, and the child is reaped so that no zombie stays
    // behind.
    if (!ended) {
        ::kill(-pid, SIGKILL);
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return std::nullopt;
    }
    // A child ended by a signal gives -1, which stays distinct from nullopt for a timeout.
    if (!WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

}  // namespace vintrela::test
