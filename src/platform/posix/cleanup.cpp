#include "platform/cleanup.h"

#include <unistd.h>

#include <string>
#include <vector>

#include "platform/posix/proc_table.h"
#include "platform/posix/spawn.h"

namespace vintrela::platform {

namespace {

// Fixed text: the paths arrive as $1..$5 and the ids of the processes to wait for after them;
// none of it is ever part of what the shell parses. An empty argument stands for an item that
// is not there.
//
// The web view's helper processes end after the program, on a loaded machine many seconds
// later, and may write into the data folder until they do: a folder removed before that comes
// back. So the removal waits until each of them has ended (or is a zombie nobody reaped), for
// at most ten minutes in all, which only a hung helper reaches. A file made while `rm` empties
// the folder keeps the folder, so the removal is then tried again, once a second, for up to 30
// seconds, until nothing is left at that path.
constexpr char kScript[] =
    "PATH=/usr/bin:/bin; export PATH\n"
    "sleep 2\n"
    "data=$1 uninstaller=$2 folder=$3 self=$4 self_folder=$5\n"
    "shift 5\n"
    "running() {\n"
    "  state=$(cat \"/proc/$1/stat\" 2>/dev/null) || return 1\n"
    "  state=${state##*) }\n"
    "  [ \"${state%% *}\" != Z ]\n"
    "}\n"
    "waited=0\n"
    "for helper in \"$@\"; do\n"
    "  while [ \"$waited\" -lt 3000 ] && running \"$helper\"; do\n"
    "    sleep 0.2; waited=$((waited + 1))\n"
    "  done\n"
    "done\n"
    "if [ -n \"$data\" ]; then\n"
    "  tries=30\n"
    "  while rm -rf -- \"$data\" 2>/dev/null; [ -e \"$data\" ] || [ -L \"$data\" ]; do\n"
    "    tries=$((tries - 1)); [ \"$tries\" -gt 0 ] || break; sleep 1\n"
    "  done\n"
    "fi\n"
    "[ -n \"$uninstaller\" ] && rm -f -- \"$uninstaller\"\n"
    "[ -n \"$folder\" ] && rmdir -- \"$folder\"\n"
    "[ -n \"$self\" ] && rm -f -- \"$self\"\n"
    "[ -n \"$self_folder\" ] && rmdir -- \"$self_folder\"\n"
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
    // The web view's helpers are the processes the program started that still run; the
    // detached ones it started (the product) are nobody's children and are not among them.
    if (!plan.data_folder.empty()) {
        for (const pid_t helper : host::descendants_of(::getpid()))
            request.argv.push_back(std::to_string(helper));
    }
    // The shell outlives the program; it reads and writes nothing of ours.
    request.std_fds = host::StdFds{};
    request.detached = true;
    (void)host::spawn(request);  // nothing is removed, nothing is reported
}

}  // namespace vintrela::platform
