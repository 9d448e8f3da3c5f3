#pragma once
// Processes that a test starts, found through /proc and ended however the test ends.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace vintrela::test {

// While it lives, every process started from this one carries a marker in its environment
// (inherited by its own children too, even after they lose their parent); when it goes, every
// process with the marker is killed.
class ProcessGuard {
  public:
    ProcessGuard();
    ~ProcessGuard();
    ProcessGuard(const ProcessGuard&) = delete;
    ProcessGuard& operator=(const ProcessGuard&) = delete;

    // The marked processes that still run.
    std::vector<pid_t> marked() const;

  private:
    std::string marker_;
};

// The running processes whose executable is exactly `exe`.
std::vector<pid_t> processes_of(const std::filesystem::path& exe);

// The running processes whose parent is `pid`.
std::vector<pid_t> children_of(pid_t pid);

// True while the process exists and is not a zombie.
bool alive(pid_t pid);

// How long a test waits for what must come: it only ends a failing wait, so it leaves room for a
// small or loaded machine, many times what an idle one takes.
inline constexpr std::chrono::seconds PATIENCE{120};

// Polls `done` every 10 ms until it holds or `limit` has passed; the last answer.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit = PATIENCE);

// True while the process waits to take a flock (the kernel lists it as a waiter in /proc/locks).
bool waits_for_flock(pid_t pid);

// The process's open descriptors, each with what it names, read once the process waits in a
// sleep or for a child: a process caught at its start may still be in the dynamic loader or the
// C library's start-up, which hold a library or the locale archive open for a moment.
std::map<std::string, std::filesystem::path> open_descriptors(pid_t pid);

// Copies a host program (such as /bin/sleep) to `to`, executable.
void copy_program(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace vintrela::test
