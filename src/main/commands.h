#pragma once
// The six commands of the page.
#include "shell/shell.h"

namespace vintrela {

// The shell's command handler: true when the name is "info", "pick_dir", "start_install",
// "start_uninstall", "launch" or "quit" (byte for byte); the command has then answered once.
bool invoke_handler(shell::Invoke& invoke);

}  // namespace vintrela
