// The application builder's setters; building is each shell's own.
#include "shell/app_parts.h"

namespace vintrela::shell {

// The parts object is made at once, so every setter can write into it. Each setter replaces any
// earlier value and returns the builder for chaining.
AppBuilder::AppBuilder() : parts_(std::make_unique<Parts>()) {}
AppBuilder::~AppBuilder() = default;
AppBuilder& AppBuilder::state(std::any value) {
    parts_->state = std::move(value);
    return *this;
}
AppBuilder& AppBuilder::commands(CommandHandler handler) {
    parts_->commands = std::move(handler);
    return *this;
}
AppBuilder& AppBuilder::setup(SetupHook hook) {
    parts_->setup = std::move(hook);
    return *this;
}
AppBuilder& AppBuilder::on_window_event(WindowEventHandler handler) {
    parts_->on_window_event = std::move(handler);
    return *this;
}

}  // namespace vintrela::shell
