#pragma once
// The environment, known folders and facts about the running process.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vintrela::platform {

// The value of an environment variable. A variable that is set to the empty text is set:
// the answer is then "", not nothing.
std::optional<std::string> env_var(std::string_view name);

// The same value as a path (on Windows the variable's exact UTF-16 text).
std::optional<std::filesystem::path> env_path(std::string_view name);

// The value of a variable that names a system folder (ProgramW6432, ProgramFiles, ProgramData,
// PUBLIC, LOCALAPPDATA), as a path. A value that is not an absolute path (empty or relative)
// counts as unset: it would make a step act on a place relative to the working folder.
std::optional<std::filesystem::path> env_folder(std::string_view name);

// Fallbacks for the system folders when their variables are unset: "C:\Program Files",
// "C:\ProgramData" and "C:\Users\Public" on Windows; the stand-in machine's own folders on
// the host.
std::filesystem::path fallback_program_files();
std::filesystem::path fallback_program_data();
std::filesystem::path fallback_public();

// The temporary folder the system reports for this process (it may not exist).
std::filesystem::path temp_dir();

// Makes every library that the process loads from now on come from the system folder only,
// never from the exe's folder, the working folder or PATH (Windows: SetDefaultDllDirectories);
// nothing on the host. Called first thing: the program runs elevated, often from a folder that
// other programs can write to (Downloads, the temporary folder of the uninstall hand-off).
void restrict_library_search();

// The program's arguments after its own name, as UTF-8: `argv` on the host; on Windows the
// process's UTF-16 command line split as CommandLineToArgvW splits it (argv is ignored there,
// since its narrow text may have lost characters).
std::vector<std::string> program_args(int argc, char** argv);

// The full path of the running executable, when the system tells it.
std::optional<std::filesystem::path> current_exe();

// This process's id.
std::uint32_t process_id();

}  // namespace vintrela::platform
