#include "main/progress_events.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "base/json_text.h"
#include "main/workers.h"

namespace vintrela {

ProgressReporter::ProgressReporter(shell::AppHandle app, MonotonicClock clock)
    : app_(std::move(app)), clock_(std::move(clock)), last_emit_(clock_()) {}

void ProgressReporter::report(const Progress& p) {
    std::lock_guard guard(lock_);
    const auto now = clock_();
    // Whole milliseconds, the remainder dropped; a clock that went back counts as no time.
    const auto elapsed =
        now > last_emit_ ? std::chrono::duration_cast<std::chrono::milliseconds>(now - last_emit_)
                         : std::chrono::milliseconds(0);
    // A NaN fraction is never below 1, so it always goes out.
    if (p.phase == last_phase_ && p.frac < 1.0 && elapsed < PROGRESS_INTERVAL) return;
    last_emit_ = now;
    last_phase_ = p.phase;
    (void)app_.emit("progress", progress_payload(p));
}

// Both payloads are objects of the default JSON type, whose keys are kept in byte order.
std::string progress_payload(const Progress& p) {
    nlohmann::json payload = nlohmann::json::object();
    payload["file"] = p.file;
    payload["frac"] = std::isfinite(p.frac) ? nlohmann::json(p.frac) : nlohmann::json(nullptr);
    payload["phase"] = p.phase;
    return json_text(payload);
}

std::string result_payload(const RunOutcome& outcome) {
    nlohmann::json payload = nlohmann::json::object();
    if (outcome) {
        payload["dir"] = *outcome;
    } else {
        payload["msg"] = outcome.error();
    }
    payload["ok"] = outcome.has_value();
    return json_text(payload);
}

void report_result(const shell::AppHandle& app, const RunOutcome& outcome) {
    // Cleared first: a page that has seen "result" may start the next run at once.
    BUSY.exchange(false);
    (void)app.emit("result", result_payload(outcome));
}

}  // namespace vintrela
