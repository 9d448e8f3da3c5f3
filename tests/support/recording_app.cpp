/*
 * Records what the back end emits and the exits it requests, through a handle whose hooks write
 * into one shared Log, and calls command handlers the way the shell delivers them. The hooks and
 * every accessor lock the Log's mutex. Its condition variable wakes both emitters parked by hold
 * and callers waiting in wait_for. The hooks keep only a weak reference to the Log, so a handle
 * that outlives the app answers emissions with an error and drops exits, and never touches a freed
 * log.
 */
#include "support/recording_app.h"

#include "main/commands.h"

namespace vintrela::test {

RecordingApp::RecordingApp() : log_(std::make_shared<Log>()) {
    auto hooks = std::make_shared<shell::AppHandle::Hooks>();
    std::weak_ptr<Log> weak = log_;
    // The event is recorded before fail is checked, so a refused emission still shows in events().
    // Returning nullopt means the emission went through.
    hooks->emit = [weak](const std::string& event,
                         const std::string& payload) -> std::optional<std::string> {
        auto log = weak.lock();
        if (!log) return "gone";
        std::unique_lock guard(log->mutex);
        // While held is set, the emitting thread blocks here, still holding nothing. release()
        // clears the flag and notifies, which lets it go on.
        log->changed.wait(guard, [&] { return !log->held; });
        log->events.emplace_back(event, payload);
        // Wakes any wait_for caller so it can recount after this event.
        log->changed.notify_all();
        if (log->fail) return std::string("emission refused");
        return std::nullopt;
    };
    hooks->exit = [weak](int code) {
        if (auto log = weak.lock()) {
            std::lock_guard guard(log->mutex);
            log->exits.push_back(code);
        }
    };
    handle_ = shell::AppHandle(std::move(hooks));
}

std::vector<std::pair<std::string, std::string>> RecordingApp::events() const {
    std::lock_guard guard(log_->mutex);
    return log_->events;
}

std::vector<std::string> RecordingApp::payloads(const std::string& event) const {
    std::vector<std::string> out;
    // events() copies the list under the lock once, and the filtering then runs unlocked on the
    // copy. The order of emission is kept.
    for (const auto& [name, payload] : events()) {
        if (name == event) out.push_back(payload);
    }
    return out;
}

std::vector<int> RecordingApp::exits() const {
    std::lock_guard guard(log_->mutex);
    return log_->exits;
}

void RecordingApp::fail_emits(bool on) {
    std::lock_guard guard(log_->mutex);
    log_->fail = on;
}

void RecordingApp::hold() {
    std::lock_guard guard(log_->mutex);
    log_->held = true;
}

void RecordingApp::release() {
    std::lock_guard guard(log_->mutex);
    log_->held = false;
    log_->changed.notify_all();
}

bool RecordingApp::wait_for(const std::string& event, std::size_t count) const {
    std::unique_lock guard(log_->mutex);
    // Only ends a failing wait: room for a loaded machine.
    return log_->changed.wait_for(guard, std::chrono::seconds(120), [&] {
        std::size_t n = 0;
        for (const auto& e : log_->events) n += e.first == event;
        return n >= count;
    });
}

Called call(const RecordingApp& app, const std::string& name, const std::string& args_json,
            const std::any& state, std::optional<shell::WindowRef> window) {
    Called called;
    // The answer callback only appends, so a handler that answers several times leaves every
    // answer in order. called is captured by reference and lives until after invoke is gone.
    shell::Invoke invoke(
        name, args_json, app.handle(), &state, std::move(window),
        [&called](shell::Invoke::Answer a) { called.answers.push_back(std::move(a)); });
    // handled reports whether invoke_handler took the command name; the answers are filled in by
    // the callback in the meantime.
    called.handled = invoke_handler(invoke);
    return called;
}

}  // namespace vintrela::test
