#pragma once
// Finding, stopping and starting the product.
#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "platform/process.h"

namespace vintrela {

platform::HiddenCommand hidden_command(std::string program);

// What runs a hidden command; tests pass their own to see or script the system programs.
using HiddenRunner =
    std::function<std::expected<std::string, platform::IoError>(const platform::HiddenCommand&)>;

bool product_running(const HiddenRunner& run = platform::run_hidden);

// Ends a running product (taskkill) and waits up to 20 rounds of 150 ms for it to go, then
// 300 ms more. `sleep` and `run` let tests observe the schedule.
void stop_product(
    const std::function<void(std::chrono::milliseconds)>& sleep =
        [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); },
    const HiddenRunner& run = platform::run_hidden);

// Starts "Vintrela.exe" in `folder` and does not wait. Error: "Не удалось запустить Vintrela: {}".
std::expected<void, std::string> launch_product(const std::filesystem::path& folder);

}  // namespace vintrela
