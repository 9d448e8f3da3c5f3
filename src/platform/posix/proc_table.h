#pragma once
// The host's process table, read from /proc: the stand-in machine's tasklist and taskkill look
// for processes in it, and the cleanup finds the helpers it waits for. A process may end while
// it is read; what it no longer shows is left out, never an error.
#include <sys/types.h>

#include <string>
#include <vector>

namespace vintrela::platform::host {

struct ProcEntry {
    pid_t pid = 0;
    pid_t ppid = 0;
    std::string image;  // empty when the executable cannot be read (kernel threads, zombies,
                        // other users' processes)
};

// The whole of /proc/PID/NAME; empty when the process or the file is gone.
std::string proc_file(pid_t pid, const char* name);

// The parent id from /proc/PID/stat; -1 when the process is gone.
pid_t parent_of(pid_t pid);

// The executable's file name, as Windows shows it (without the kernel's " (deleted)" mark);
// empty when it cannot be read.
std::string image_name(pid_t pid);

// Every process that can be seen, in the order of their ids.
std::vector<ProcEntry> process_table();

// Every process that `root` started and that is still running, their children among them: the
// ids of one reading of the table, with `root` itself left out.
std::vector<pid_t> descendants_of(pid_t root);

}  // namespace vintrela::platform::host
