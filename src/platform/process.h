#pragma once
// Starting other programs.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/error.h"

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

}  // namespace vintrela::platform
