#pragma once
// Starting other programs.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/error.h"
#include "platform/private_files.h"

namespace vintrela::platform {

inline constexpr std::uint32_t CREATE_NO_WINDOW_FLAG = 0x08000000;

// A console program to run hidden: no window, standard input from the null device, standard
// output into a pipe that the caller reads, standard error to the null device. Working folder
// and environment are the program's own.
struct HiddenCommand {
    std::string program;  // a system program such as "tasklist.exe"
    std::vector<std::string> args;
    std::uint32_t creation_flags = CREATE_NO_WINDOW_FLAG;
};

// Runs the command to its end and returns everything it wrote to standard output. Its exit
// code is not looked at. On the host "tasklist.exe" and "taskkill.exe" are answered by the
// stand-in machine from /proc.
std::expected<std::string, IoError> run_hidden(const HiddenCommand& cmd);

// Starts `exe` with `args` in the working folder `cwd`, with this program's environment and
// standard handles, and does not wait for it.
std::optional<IoError> start_detached(const std::filesystem::path& exe,
                                      const std::vector<std::string>& args,
                                      const std::filesystem::path& cwd);

// Host build only: sets the variable `name` to `value` for this process and the programs it
// starts for its own work (the web view's), but not for a program started by start_detached
// (the product, launched for the user), which gets `name` as this process had it before its
// first set_own_env, or not at all.
void set_own_env(const std::string& name, const std::string& value);

// ---- programs started and waited for -------------------------------------------------------
//
// A program given by path runs as it is; a system program given by its bare name ("curl.exe")
// is found where the system keeps it (on the host: the name without ".exe" on PATH). The
// program gets this process's environment, working folder and standard handles, nothing else
// of ours. Exit codes are the program's own; on the host a program ended by a signal has the
// shell's code for it, 128 plus the signal's number, so that it never reads as a success.

// A started program. Letting it go releases our hold on it without waiting (the program runs
// on); on the host it is reaped by the system once we have ended.
class Process {
  public:
    Process() = default;
    explicit Process(std::intptr_t native) : native_(native) {}
    ~Process();
    Process(Process&& other) noexcept : native_(std::exchange(other.native_, -1)) {}
    Process& operator=(Process&& other) noexcept;
    std::intptr_t native() const { return native_; }  // pid on the host, HANDLE on Windows

  private:
    std::intptr_t native_ = -1;
};

// Starts `program` with `args` and no creation flags, and does not wait for it.
std::expected<Process, IoError> start_process(const std::filesystem::path& program,
                                              const std::vector<std::string>& args);

// Waits, without a time limit, for the program to end; its exit code.
std::expected<int, IoError> wait_process(Process& process);

// Starts `program` with `args` and `creation_flags` (Windows; the host has no console windows
// to hide) and waits for its exit code.
std::expected<int, IoError> run_and_wait(const std::filesystem::path& program,
                                         const std::vector<std::string>& args,
                                         std::uint32_t creation_flags);

// Starts the held program `program` in the same way and waits for its exit code. The host
// starts it from the held descriptor, whatever now stands at its path; Windows starts it by its
// path, which the hold keeps leading to the held file (private_files.h).
std::expected<int, IoError> run_and_wait(const HeldFile& program,
                                         const std::vector<std::string>& args,
                                         std::uint32_t creation_flags);

// Lets a downloaded program run: the owner's run bit on the held file (host); Windows needs
// nothing.
std::optional<IoError> make_runnable(const HeldFile& program);

}  // namespace vintrela::platform
