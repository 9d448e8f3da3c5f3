#pragma once
// The system programs that the stand-in machine answers itself (run_hidden's "tasklist.exe" and
// "taskkill.exe"), from the host's /proc, with the forms and texts of the Windows programs.
#include <expected>
#include <string>
#include <vector>

#include "platform/error.h"

namespace vintrela::platform::standin {

// tasklist /fi "imagename eq NAME" /fo csv [/nh]: the machine's processes of that image name
// (their executable's file name) as CSV rows, or the "INFO:" line when there are none. Another
// form fails with the program's own "ERROR:" text.
std::expected<std::string, IoError> tasklist(const std::vector<std::string>& args);

// taskkill /f [/t] /im NAME: kills every process of the machine with that image name and, with
// /t, everything they started; the "SUCCESS:" lines of the ones killed. Another form fails with
// the program's own "ERROR:" text.
std::expected<std::string, IoError> taskkill(const std::vector<std::string>& args);

}  // namespace vintrela::platform::standin
