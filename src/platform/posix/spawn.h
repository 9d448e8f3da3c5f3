#pragma once
// Starting a process on the host, shared by the layer's process, cleanup and download code: every
// start goes through here, so that every child gets the descriptors it is given and nothing else
// of ours, and a bare program name is looked up by one rule.
#include <sys/types.h>

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/error.h"

namespace vintrela::platform::host {

// The file that runs for `program`. A bare name ("curl.exe", "sh.exe") is a system program: the
// name without ".exe" in the first absolute folder of PATH (unset: /usr/bin:/bin) that holds it
// as a runnable file. Empty and relative entries of PATH are never searched: they name the
// working folder, where a planted file could run. Not found is ENOENT. A path runs as it is.
std::expected<std::filesystem::path, IoError> program_file(const std::filesystem::path& program);

// The standard descriptors that a child gets; -1 in a place gives it the null device there.
struct StdFds {
    int input = -1;
    int output = -1;
    int error = -1;
};

struct SpawnRequest {
    // What runs: as program_file gave it, or a path of the caller's.
    std::filesystem::path file = {};
    std::vector<std::string> argv = {};  // the whole list, the program's own name first
    // A descriptor of the file to start in place of `file` (it runs whatever now stands at the
    // path); the child keeps it open under its number, since a script's interpreter reads the
    // script through /dev/fd. -1: none.
    int image = -1;
    std::filesystem::path cwd = {};                            // empty: ours
    std::optional<StdFds> std_fds = {};                        // absent: this process's own
    std::optional<std::vector<std::string>> environment = {};  // "NAME=value" entries; absent: ours
    // In a session of its own and nobody's child here: it outlives us, no signal to our terminal
    // or process group reaches it, it leaves no zombie, and there is nothing to wait for.
    bool detached = false;
};

// Starts the process and returns its id (0 when detached). The child gets its standard
// descriptors and no other of ours (our files, locks and pipes), every signal at its default
// action and none blocked. A failure to start it (the working folder, the file, the exec) is the
// error, with the code the system gave, and leaves no child behind.
std::expected<pid_t, IoError> spawn(const SpawnRequest& request);

}  // namespace vintrela::platform::host
