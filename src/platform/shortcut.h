#pragma once
// Windows shell links (.lnk files).
#include <expected>
#include <filesystem>
#include <string>

namespace vintrela::platform {

struct ShellLink {
    std::filesystem::path target;
    std::filesystem::path working_folder;
    std::filesystem::path icon;  // icon location; its index is always 0
    std::string description;
};

// Saves `link` to the file `lnk`, replacing a file of that name. The error is the shell's own
// text: "{message} (0x{HRESULT})", or the HRESULT alone when there is no message.
std::expected<void, std::string> save_shell_link(const std::filesystem::path& lnk,
                                                 const ShellLink& link);

}  // namespace vintrela::platform
