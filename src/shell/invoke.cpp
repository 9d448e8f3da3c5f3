// The parts of the shell that involve no window: application handles and the commands of a page.
#include <nlohmann/json.hpp>

#include "base/text.h"
#include "shell/shell.h"

namespace vintrela::shell {

// Gives the program a page's command and a handle on the running application. An AppHandle passes
// emit and exit to the hooks it was built with. An Invoke holds the command's name, its arguments
// parsed once into a JSON object, the caller's window and a responder. The handler reads arguments
// through string_arg and bool_arg, whose errors are ready refusal texts. It then calls resolve or
// reject: the first of these reaches the responder, and any later one is dropped.
std::expected<void, std::string> AppHandle::emit(std::string_view event,
                                                 std::string payload) const {
    if (!hooks_ || !hooks_->emit) return std::unexpected("the application is not running");
    return hooks_->emit(std::string(event), payload);
}

void AppHandle::exit(int code) const {
    if (hooks_ && hooks_->exit) hooks_->exit(code);
}

struct Invoke::Args {
    nlohmann::json object = nlohmann::json::object();
};

Invoke::Invoke(std::string name, std::string_view args_json, AppHandle app, const std::any* state,
               std::optional<WindowRef> window, Responder respond)
    : name_(std::move(name)),
      args_(std::make_unique<Args>()),
      app_(std::move(app)),
      state_(state),
      window_(std::move(window)),
      respond_(std::move(respond)) {
    // The page may send anything: what does not parse as an object is an object without keys.
    nlohmann::json parsed = nlohmann::json::parse(args_json, nullptr, false);
    if (parsed.is_object()) args_->object = std::move(parsed);
}

// These are defaulted here and not in the header because Args is complete only in this file, and
// unique_ptr's destructor and move assignment need the complete type.
Invoke::~Invoke() = default;
Invoke::Invoke(Invoke&&) noexcept = default;
Invoke& Invoke::operator=(Invoke&&) noexcept = default;

namespace {

std::string missing_text(std::string_view name, std::string_view key, std::string_view type) {
    return fill("command {} needs the argument {} ({})", {name, key, type});
}

}  // namespace

std::expected<std::string, std::string> Invoke::string_arg(std::string_view key) const {
    const auto it = args_->object.find(key);
    if (it == args_->object.end() || !it->is_string())
        return std::unexpected(missing_text(name_, key, "a string"));
    return it->get<std::string>();
}

std::expected<bool, std::string> Invoke::bool_arg(std::string_view key) const {
    const auto it = args_->object.find(key);
    if (it == args_->object.end() || !it->is_boolean())
        return std::unexpected(missing_text(name_, key, "a boolean"));
    return it->get<bool>();
}

void Invoke::resolve(std::string json) {
    if (answered_) return;
    // The flag is set before the responder runs, so a second answer given from inside the
    // responder is dropped as well. With no responder the command still counts as answered.
    answered_ = true;
    if (respond_) respond_(Answer(std::move(json)));
}

void Invoke::reject(std::string text) {
    if (answered_) return;
    answered_ = true;
    if (respond_) respond_(Answer(std::unexpect, std::move(text)));
}

std::string unknown_command_text(std::string_view name) {
    // The name comes from the page, so it is made valid UTF-8 before it goes into the refusal.
    return fill("command {} not found", {sanitize_utf8(name)});
}

}  // namespace vintrela::shell
