#pragma once
// An application handle that records the events emitted through it, for tests of the shell's
// core. It brings nothing of the program with it (the recording application of
// recording_app.h brings the program's commands, and GTK with them).
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shell/shell.h"

namespace vintrela::test {

struct EmitLog {
    using Events = std::vector<std::pair<std::string, std::string>>;
    std::shared_ptr<Events> sent = std::make_shared<Events>();
    shell::AppHandle app;

    EmitLog() {
        auto hooks = std::make_shared<shell::AppHandle::Hooks>();
        hooks->emit = [sent = sent](const std::string& event, const std::string& payload) {
            sent->emplace_back(event, payload);
            return std::optional<std::string>();
        };
        app = shell::AppHandle(hooks);
    }
    const shell::AppHandle& handle() const { return app; }
    const Events& events() const { return *sent; }
};

}  // namespace vintrela::test
