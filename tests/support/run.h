#pragma once
// Running a program of ours to its end, as a user would start it.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vintrela::test {

struct RunResult {
    int exit_code = -1;  // -1 when it did not end normally
    std::string out;
    std::string err;
};

// Runs `exe` with `args` in the current environment and waits for it.
RunResult run_program(const std::filesystem::path& exe, const std::vector<std::string>& args);

// Runs `body` in a forked child process, in a process group of its own, and waits up to
// `seconds` for it to end: the code it returned, or nothing when it did not end in time (the
// whole group is then killed). A step that could hang goes here, so that the suite does not.
std::optional<int> run_in_child(const std::function<int()>& body, double seconds);

// Polls `done` until it holds or `seconds` have passed; true when it held.
template <typename F>
bool wait_until(F done, double seconds);

}  // namespace vintrela::test

#include <chrono>
#include <thread>

template <typename F>
bool vintrela::test::wait_until(F done, double seconds) {
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              std::chrono::duration<double>(seconds));
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}
