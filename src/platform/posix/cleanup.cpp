#include "platform/cleanup.h"

#include <string>
#include <vector>

#include "platform/posix/spawn.h"

namespace vintrela::platform {

namespace {

// Fixed text: the paths arrive as $1..$5 and are never part of what the shell parses. An
// empty argument stands for an item that is not there.
//
// The web view's helper processes end after the program and may still write into the data
// folder when the first removal runs, on a loaded machine seconds later; a file made while
// `rm` empties the folder keeps the folder. So the removal is tried again, once a second, for
// up to 30 seconds, until nothing is left at that path.
constexpr char kScript[] =
    "PATH=/usr/bin:/bin; export PATH\n"
    "sleep 2\n"
    "if [ -n \"$1\" ]; then\n"
    "  tries=30\n"
    "  while rm -rf -- \"$1\" 2>/dev/null; [ -e \"$1\" ] || [ -L \"$1\" ]; do\n"
    "    tries=$((tries - 1)); [ \"$tries\" -gt 0 ] || break; sleep 1\n"
    "  done\n"
    "fi\n"
    "[ -n \"$2\" ] && rm -f -- \"$2\"\n"
    "[ -n \"$3\" ] && rmdir -- \"$3\"\n"
    "[ -n \"$4\" ] && rm -f -- \"$4\"\n"
    "[ -n \"$5\" ] && rmdir -- \"$5\"\n"
    "exit 0\n";

}  // namespace

void start_cleanup(const CleanupPlan& plan) {
    auto text = [](const std::optional<std::filesystem::path>& p) {
        return p ? p->native() : std::string();
    };
    host::SpawnRequest request{
        .file = "/bin/sh",
        .argv = {"/bin/sh", "-c", kScript, "vintrela-cleanup", plan.data_folder.native(),
                 text(plan.uninstaller), text(plan.install_folder), text(plan.self),
                 text(plan.self_folder)}};
    // The shell outlives the program; it reads and writes nothing of ours.
    request.std_fds = host::StdFds{};
    request.detached = true;
    (void)host::spawn(request);  // nothing is removed, nothing is reported
}

}  // namespace vintrela::platform
