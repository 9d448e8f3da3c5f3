#include "main/workers.h"

#include "install/install.h"
#include "install/uninstall.h"
#include "main/progress_events.h"
#include "platform/path_text.h"

namespace vintrela {

void install_worker(InstallJob job) {
    RunOutcome outcome;
    {
        ProgressReporter reporter(job.app);
        auto installed =
            install_product(platform::path_from_utf8(job.dir), job.desktop, reporter.sink());
        if (installed) {
            outcome = platform::display_path(*installed);
        } else {
            outcome = std::unexpected(std::move(installed.error()));
        }
    }
    report_result(job.app, outcome);
}

void uninstall_worker(UninstallJob job) {
    RunOutcome outcome;
    {
        ProgressReporter reporter(job.app);
        if (auto removed = uninstall_product(job.dir, job.purge, reporter.sink()); !removed) {
            outcome = std::unexpected(std::move(removed.error()));
        } else {
            outcome = platform::display_path(job.dir);
        }
    }
    // Stored after every run, failed ones too, and before BUSY clears: once a "quit" can be
    // accepted, the exit cleanup sees the folder.
    {
        PendingRemoval pending = lock_pending_removal();
        pending.folder = job.dir;
    }
    report_result(job.app, outcome);
}

}  // namespace vintrela
