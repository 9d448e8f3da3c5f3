#include "platform/process.h"

#include "platform/windows/spawn.h"

namespace vintrela::platform {
namespace fs = std::filesystem;

std::expected<std::string, IoError> run_hidden(const HiddenCommand& cmd) {
    auto file = win::program_file(win::widen(cmd.program));
    if (!file) return std::unexpected(file.error());

    win::Handle null = win::open_null();
    if (!null) return std::unexpected(os_error(static_cast<int>(GetLastError())));
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, nullptr, 0))
        return std::unexpected(os_error(static_cast<int>(GetLastError())));
    win::Handle reader(read_end);
    win::Handle writer(write_end);

    auto process = win::spawn({*file,
                               win::command_line(file->native(), cmd.args),
                               cmd.creation_flags,
                               {},
                               win::StdHandles{null.get(), writer.get(), null.get()}});
    if (!process) return std::unexpected(process.error());
    writer.reset();  // the child's copy is the only writer left: its end is our end of file

    // Read while it runs: a child that fills the pipe would otherwise wait for us forever.
    std::string out;
    DWORD read_error = 0;
    char buf[4096];
    for (;;) {
        DWORD n = 0;
        if (ReadFile(reader.get(), buf, sizeof buf, &n, nullptr)) {
            out.append(buf, n);
            continue;
        }
        if (const DWORD e = GetLastError(); e != ERROR_BROKEN_PIPE) read_error = e;
        break;
    }
    // Closed first, so that a child still writing after a read error fails instead of blocking.
    reader.reset();
    WaitForSingleObject(process->get(), INFINITE);
    if (read_error != 0) return std::unexpected(os_error(static_cast<int>(read_error)));
    return out;
}

std::expected<void, IoError> start_detached(const fs::path& exe,
                                            const std::vector<std::string>& args,
                                            const fs::path& cwd) {
    // A relative path is found from our working folder, not from the new one.
    auto process = win::spawn({exe, win::command_line(exe.native(), args), 0, cwd, {}});
    if (!process) return std::unexpected(process.error());
    return {};  // our handle goes; the program runs on by itself
}

}  // namespace vintrela::platform
