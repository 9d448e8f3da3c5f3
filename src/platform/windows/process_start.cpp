// Programs started and waited for.
#include "platform/process.h"

#include "platform/windows/spawn.h"

namespace vintrela::platform {
namespace fs = std::filesystem;

namespace {

// -1 is also the pseudo handle of this very process: never a started program's.
bool holds_handle(std::intptr_t native) {
    return native != -1 && native != 0;
}

std::expected<Process, IoError> start(const fs::path& program, const std::vector<std::string>& args,
                                      DWORD flags) {
    auto file = win::program_file(program);
    if (!file) return std::unexpected(file.error());
    auto process = win::spawn({*file, win::command_line(file->native(), args), flags, {}, {}});
    if (!process) return std::unexpected(process.error());
    return Process(reinterpret_cast<std::intptr_t>(process->release()));
}

}  // namespace

Process::~Process() {
    if (holds_handle(native_)) CloseHandle(reinterpret_cast<HANDLE>(native_));
}

Process& Process::operator=(Process&& other) noexcept {
    if (this != &other) {
        if (holds_handle(native_)) CloseHandle(reinterpret_cast<HANDLE>(native_));
        native_ = std::exchange(other.native_, -1);
    }
    return *this;
}

std::expected<Process, IoError> start_process(const fs::path& program,
                                              const std::vector<std::string>& args) {
    return start(program, args, 0);
}

std::expected<int, IoError> wait_process(Process& process) {
    if (!holds_handle(process.native())) return std::unexpected(os_error(ERROR_INVALID_HANDLE));
    const auto handle = reinterpret_cast<HANDLE>(process.native());
    if (WaitForSingleObject(handle, INFINITE) != WAIT_OBJECT_0)
        return std::unexpected(os_error(static_cast<int>(GetLastError())));
    DWORD code = 0;
    if (!GetExitCodeProcess(handle, &code))
        return std::unexpected(os_error(static_cast<int>(GetLastError())));
    process = Process();
    // Codes such as 0xC0000005 come out negative, never as a success.
    return static_cast<int>(code);
}

std::expected<int, IoError> run_and_wait(const fs::path& program,
                                         const std::vector<std::string>& args,
                                         std::uint32_t creation_flags) {
    auto process = start(program, args, creation_flags);
    if (!process) return std::unexpected(process.error());
    return wait_process(*process);
}

std::expected<int, IoError> run_and_wait(const HeldFile& program,
                                         const std::vector<std::string>& args,
                                         std::uint32_t creation_flags) {
    // CreateProcessW takes only a path. While the file is held with read sharing only, that
    // path cannot come to lead elsewhere: the file cannot be written, renamed or deleted, nor
    // any folder above it renamed.
    if (!holds_handle(program.native())) return std::unexpected(os_error(ERROR_INVALID_HANDLE));
    return run_and_wait(program.path(), args, creation_flags);
}

std::expected<void, IoError> make_runnable(const HeldFile&) {
    return {};  // Windows runs any program file
}

}  // namespace vintrela::platform
