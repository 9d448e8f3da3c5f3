// Programs started and waited for, on the host.
#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>

#include "platform/posix/spawn.h"
#include "platform/process.h"

namespace vintrela::platform {
namespace fs = std::filesystem;

Process::~Process() = default;  // an unwaited child is reaped by the system after we end

// Move assignment takes over the other's handle and leaves -1 in it, so a moved-from Process looks
// like one that never started, and wait_process refuses it with ECHILD.
Process& Process::operator=(Process&& other) noexcept {
    native_ = std::exchange(other.native_, -1);
    return *this;
}

std::expected<Process, IoError> start_process(const fs::path& program,
                                              const std::vector<std::string>& args) {
    auto file = host::program_file(program);
    if (!file) return std::unexpected(file.error());
    // argv[0] is the resolved program path, and the caller's arguments follow in order: args
    // {"-v"} for /bin/tool gives argv {"/bin/tool", "-v"}.
    host::SpawnRequest request{.file = *file, .argv = {file->native()}};
    request.argv.insert(request.argv.end(), args.begin(), args.end());
    auto pid = host::spawn(request);
    if (!pid) return std::unexpected(pid.error());
    return Process(*pid);
}

std::expected<int, IoError> wait_process(Process& process) {
    // A handle of zero or below names no child, so there is nothing to wait for.
    if (process.native() <= 0) return std::unexpected(os_error(ECHILD));
    int status = 0;
    pid_t got = 0;
    // waitpid is retried each time a signal interrupts it. Any other failure is returned as the
    // error.
    while ((got = ::waitpid(static_cast<pid_t>(process.native()), &status, 0)) < 0 &&
           errno == EINTR) {
    }
    if (got < 0) return std::unexpected(os_error(errno));
    // The child has been reaped at this point, so the handle is cleared and the reaped pid is
    // never waited on again.
    process = Process();
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // A child killed by a signal reports 128 plus the signal number, as shells do: signal 9 gives
    // 137.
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
    host::SpawnRequest request{.file = program.path(), .argv = {program.path().native()}};
    request.argv.insert(request.argv.end(), args.begin(), args.end());
    // The spawn runs the image held open by fd. The path only fills argv[0] and the request's
    // file.
    request.image = fd;
    auto pid = host::spawn(request);
    if (!pid) return std::unexpected(pid.error());
    Process process(*pid);
    return wait_process(process);
}

std::optional<IoError> make_runnable(const HeldFile& program) {
    const int fd = static_cast<int>(program.native());
    struct stat st {};
    if (::fstat(fd, &st) != 0) return os_error(errno);
    // Only the owner's execute bit is added to the current mode, so 0644 becomes 0744.
    if (::fchmod(fd, st.st_mode | S_IXUSR) != 0) return os_error(errno);
    return std::nullopt;
}

}  // namespace vintrela::platform
