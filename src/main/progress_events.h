#pragma once
// The events of one install or uninstall run: throttled "progress" reports, then one "result".
#include <chrono>
#include <expected>
#include <functional>
#include <mutex>
#include <string>

#include "install/progress.h"
#include "shell/shell.h"

namespace vintrela {

// The monotonic clock the throttle reads; tests drive their own.
using MonotonicClock = std::function<std::chrono::steady_clock::time_point()>;

// A report is sent within this many whole milliseconds of the last one only when it opens a
// new phase or completes one.
inline constexpr std::chrono::milliseconds PROGRESS_INTERVAL{16};

// The ProgressSink of a windowed run, one per worker run. Reports come on the worker's thread;
// each is sent at once or dropped, never held back for later.
class ProgressReporter {
  public:
    explicit ProgressReporter(shell::AppHandle app,
                              MonotonicClock clock = std::chrono::steady_clock::now);

    // Sends "progress" unless the phase is the last one sent, the fraction is below 1 and
    // fewer than 16 whole milliseconds have passed since the last one sent.
    void report(const Progress& p);

    // A sink that reports here; it borrows the reporter.
    ProgressSink sink() {
        return [this](const Progress& p) { report(p); };
    }

  private:
    shell::AppHandle app_;
    MonotonicClock clock_;
    std::mutex lock_;
    std::chrono::steady_clock::time_point last_emit_;
    std::string last_phase_;
};

// What a run ends with: the folder's display text, or the engine's error text.
using RunOutcome = std::expected<std::string, std::string>;

// {"file":…,"frac":… (null when not finite),"phase":…}
std::string progress_payload(const Progress& p);

// {"dir":…,"ok":true} or {"msg":…,"ok":false}
std::string result_payload(const RunOutcome& outcome);

// Clears BUSY, then sends "result"; a failed emission is dropped.
void report_result(const shell::AppHandle& app, const RunOutcome& outcome);

}  // namespace vintrela
