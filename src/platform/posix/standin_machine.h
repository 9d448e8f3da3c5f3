#pragma once
// The stand-in machine: the folder tree that plays the part of a Windows machine on the host, and
// what a fresh one starts with (its system folders, its registry). Each place of the machine is
// found from the root that one call computes; see docs/architecture.md for the table of places.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/posix/registry_keys.h"

namespace vintrela::platform::standin {

// The variable `name` of some environment; nothing when it is not set there.
using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;

// The machine root that an environment names: $VINTRELA_MACHINE, else
// $XDG_DATA_HOME/vintrela-machine, else $HOME/.local/share/vintrela-machine ("/" for an unset
// HOME); an empty variable counts as unset. machine_root() is this rule on our own environment,
// the emulated tasklist applies it to another process's.
std::filesystem::path root_in(const EnvLookup& lookup);

// The system folder `relative` ("Program Files", "ProgramData", "Users/Public") of the machine
// at `root`. A Windows machine always has its system folders, the Public Desktop among them: a
// fresh machine gets them the first time one is asked for (a failure to make them is left to
// whoever uses the folder).
std::filesystem::path system_folder(const std::filesystem::path& root,
                                    const std::filesystem::path& relative);

// The folder of the registry store of the machine at `root`.
std::filesystem::path registry_folder(const std::filesystem::path& root);

// The registry of a fresh machine. On the host the web engine is always present, so it records
// the engine as the machine's WebView2 runtime: the runtime's client key with "pv" set to the
// engine's version.
Store new_registry();

}  // namespace vintrela::platform::standin
