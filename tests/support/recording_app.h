#pragma once
// An application handle and command calls for tests of the back end without a window.
#include <any>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shell/shell.h"

namespace vintrela::test {

// Records every event and exit request made through its handle, from any thread.
class RecordingApp {
  public:
    RecordingApp();

    const shell::AppHandle& handle() const { return handle_; }

    std::vector<std::pair<std::string, std::string>> events() const;
    std::vector<std::string> payloads(const std::string& event) const;
    std::vector<int> exits() const;
    // Makes every later emission fail (the handle's error), still recording it.
    void fail_emits(bool on);
    // While held, an emission waits (the emitting worker stops there) until release.
    void hold();
    void release();
    // Waits up to ten seconds for `count` events of that name.
    bool wait_for(const std::string& event, std::size_t count = 1) const;

  private:
    struct Log {
        mutable std::mutex mutex;
        std::vector<std::pair<std::string, std::string>> events;
        std::vector<int> exits;
        bool fail = false;
        bool held = false;
        std::condition_variable changed;
    };
    std::shared_ptr<Log> log_;
    shell::AppHandle handle_;
};

// One command's outcome: whether the handler took it and the answers it gave.
struct Called {
    bool handled = false;
    std::vector<shell::Invoke::Answer> answers;
};

// Calls invoke_handler with a command as the shell would deliver it.
Called call(const RecordingApp& app, const std::string& name, const std::string& args_json,
            const std::any& state, std::optional<shell::WindowRef> window = std::nullopt);

}  // namespace vintrela::test
