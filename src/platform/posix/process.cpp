#include "platform/process.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "platform/env.h"
#include "platform/posix/fd.h"
#include "platform/posix/spawn.h"
#include "platform/posix/standin_tasks.h"

extern char** environ;

namespace vintrela::platform {
namespace fs = std::filesystem;

namespace {

// A host program, run to its end with the hidden command's handles.
std::expected<std::string, IoError> run_host_program(const std::string& program,
                                                     const std::vector<std::string>& args) {
    auto file = host::program_file(program);
    if (!file) return std::unexpected(file.error());
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(os_error(errno));
    host::Fd read_end(fds[0]);
    host::Fd write_end(fds[1]);

    host::SpawnRequest request{.file = *file, .argv = {program}};
    request.argv.insert(request.argv.end(), args.begin(), args.end());
    // Only the three standard handles go to the program, as with a hidden console program.
    request.std_fds = host::StdFds{.input = -1, .output = write_end.get(), .error = -1};
    auto started = host::spawn(request);
    if (!started) return std::unexpected(started.error());
    write_end.reset();

    std::string out;
    int read_error = 0;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(read_end.get(), buf, sizeof buf);
        if (n > 0) {
            out.append(buf, static_cast<std::size_t>(n));
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            read_error = errno;
            break;
        }
    }
    // Close first, so that a program still writing gets its broken pipe instead of blocking.
    read_end.reset();
    Process process(*started);
    (void)wait_process(process);
    if (read_error != 0) return std::unexpected(os_error(read_error));
    return out;
}

// The variables set through set_own_env, each with its value from before the first time.
struct OwnVariables {
    std::mutex mutex;
    std::map<std::string, std::optional<std::string>> found;
};

OwnVariables& own_variables() {
    static OwnVariables own;
    return own;
}

// This process's environment with every variable of its own back as it was found: the
// environment of a program launched for the user.
std::vector<std::string> launch_environment() {
    OwnVariables& own = own_variables();
    std::lock_guard lock(own.mutex);
    std::vector<std::string> env;
    for (char** entry = environ; *entry; ++entry) {
        const std::string_view text(*entry);
        if (!own.found.contains(std::string(text.substr(0, text.find('=')))))
            env.emplace_back(text);
    }
    for (const auto& [name, value] : own.found) {
        if (value) env.push_back(name + "=" + *value);
    }
    return env;
}

}  // namespace

void set_own_env(const std::string& name, const std::string& value) {
    OwnVariables& own = own_variables();
    std::lock_guard lock(own.mutex);
    own.found.try_emplace(name, env_var(name));
    ::setenv(name.c_str(), value.c_str(), 1);
}

std::expected<std::string, IoError> run_hidden(const HiddenCommand& cmd) {
    if (ascii_iequals(cmd.program, "tasklist.exe")) return standin::tasklist(cmd.args);
    if (ascii_iequals(cmd.program, "taskkill.exe")) return standin::taskkill(cmd.args);
    std::string program = cmd.program;
    if (program.size() > 4 &&
        ascii_iequals(std::string_view(program).substr(program.size() - 4), ".exe")) {
        program.resize(program.size() - 4);
    }
    return run_host_program(program, cmd.args);
}

std::optional<IoError> start_detached(const fs::path& exe, const std::vector<std::string>& args,
                                      const fs::path& cwd) {
    // The program is found from our own working folder, as Windows does, not from the new one.
    std::error_code ec;
    const fs::path program = exe.is_absolute() ? exe : fs::absolute(exe, ec);
    if (ec) return io_error(ec);
    host::SpawnRequest request{.file = program, .argv = {program.native()}};
    request.argv.insert(request.argv.end(), args.begin(), args.end());
    request.cwd = cwd;  // empty: keep ours
    request.environment = launch_environment();
    request.detached = true;
    if (auto started = host::spawn(request); !started) return started.error();
    return std::nullopt;
}

}  // namespace vintrela::platform
