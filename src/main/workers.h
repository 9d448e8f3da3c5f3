#pragma once
// The install and uninstall workers, and the two process-wide variables through which they meet
// the rest of the windowed run.
#include <atomic>
#include <filesystem>
#include <mutex>
#include <optional>
#include <utility>

#include "shell/shell.h"

namespace vintrela {

// Set while an install or uninstall worker owns the run. The start commands set it with an
// exchange, report_result clears it; "quit" and the close guard load it.
inline std::atomic<bool> BUSY{false};

// Set once "quit" or a close request has asked the application to end. The exit is only queued
// on the loop, so a start command can still arrive before the loop ends; it then starts no
// worker, which would end with the process. Nothing clears it: the process is ending.
inline std::atomic<bool> EXITING{false};

// Sets EXITING, then asks the application to end with 0.
inline void end_application(const shell::AppHandle& app) {
    EXITING.store(true);
    app.exit(0);
}

// The folder of the last uninstall run of this process, read once at exit by the cleanup.
struct PendingRemoval {
    std::unique_lock<std::mutex> lock;
    std::optional<std::filesystem::path>& folder;
};

// Locks PENDING_REMOVAL until the returned value goes.
inline PendingRemoval lock_pending_removal() {
    static std::mutex mutex;
    static std::optional<std::filesystem::path> folder;
    return PendingRemoval{std::unique_lock<std::mutex>(mutex), folder};
}

struct InstallJob {
    shell::AppHandle app;
    std::string dir;  // as the page sent it
    bool desktop = false;
};

struct UninstallJob {
    shell::AppHandle app;
    std::filesystem::path dir;  // what find_installation found
    bool purge = false;
};

// Thread bodies: each ends with exactly one "result" event.
void install_worker(InstallJob job);
void uninstall_worker(UninstallJob job);

}  // namespace vintrela
