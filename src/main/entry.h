#pragma once
// The program's entry: every run, windowed or silent, goes through it.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vintrela {

// Returns the process's exit code.
int setup_main(const std::vector<std::string>& args,
               const std::optional<std::filesystem::path>& exe);

}  // namespace vintrela
