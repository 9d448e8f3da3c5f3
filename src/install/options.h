#pragma once
// Start-up options: the command line turned into State.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vintrela {

struct State {
    std::optional<std::filesystem::path> dir;
    bool uninstall = false;
    bool silent = false;
    bool passive = false;
    bool relaunch = false;
    bool purge = false;
    bool child = false;
};

// True when the executable's file name without its last extension is "uninstall" in any
// letter case (A-Z only).
bool is_uninstaller_name(const std::optional<std::filesystem::path>& exe);

// `args` are the arguments after the program name, as the system split them; `exe` is the
// running executable's path when it is known. Never fails: what it does not know it ignores.
State parse_args(const std::vector<std::string>& args,
                 const std::optional<std::filesystem::path>& exe);

}  // namespace vintrela
