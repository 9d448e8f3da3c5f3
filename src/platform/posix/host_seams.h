#pragma once
// What the host build offers beyond the portable headers: the stand-in machine's root and the
// seams through which tests put that machine into states a real one reaches only by chance (a
// locked file, a store held by another process). Host only: the windows build has none of them
// and never includes this header (tools/check_layers.sh keeps portable code off it).
#include <chrono>
#include <filesystem>

namespace vintrela::platform {

// The root folder of the stand-in machine: $VINTRELA_MACHINE, else
// $XDG_DATA_HOME/vintrela-machine, else ~/.local/share/vintrela-machine.
std::filesystem::path machine_root();

// Makes every operation of files.h on `p` fail with the host error `code` in this process, until
// cleared. Child processes take theirs from VINTRELA_FAULTS ("CODE:PATH" lines).
void set_fault(const std::filesystem::path& p, int code);
void clear_faults();

// How long a run waits for the registry store's lock; zero restores the 30 seconds. It also
// starts the run afresh: a store given up on is waited for again.
void set_registry_lock_wait(std::chrono::milliseconds wait);

}  // namespace vintrela::platform
