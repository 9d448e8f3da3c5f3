#pragma once
// Starting a process, shared by the layer's process, cleanup and download code: every start
// goes through here, so that a child gets the handles it is given and nothing else of ours.
#include "platform/windows/wide.h"

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "platform/error.h"

namespace vintrela::platform::win {

// A kernel handle, closed at the end of its scope.
class Handle {
  public:
    Handle() = default;
    explicit Handle(HANDLE h) : h_(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
    ~Handle() { reset(); }
    Handle(Handle&& other) noexcept : h_(std::exchange(other.h_, nullptr)) {}
    Handle& operator=(Handle&& other) noexcept {
        if (this != &other) {
            reset();
            h_ = std::exchange(other.h_, nullptr);
        }
        return *this;
    }
    HANDLE get() const { return h_; }
    HANDLE release() { return std::exchange(h_, nullptr); }
    void reset() {
        if (h_) CloseHandle(std::exchange(h_, nullptr));
    }
    explicit operator bool() const { return h_ != nullptr; }

  private:
    HANDLE h_ = nullptr;
};

// The file that runs for `program`: a bare name ("cmd.exe", "curl.exe") is the system
// folder's, never one from the working folder or PATH, where a planted file could run; a path
// runs as it is.
std::expected<std::filesystem::path, IoError> program_file(const std::filesystem::path& program);

// The null device, for reading and writing.
Handle open_null();

// The standard handles that a child gets; a null one gives it none in that place.
struct StdHandles {
    HANDLE input = nullptr;
    HANDLE output = nullptr;
    HANDLE error = nullptr;
};

struct SpawnRequest {
    std::filesystem::path file;  // what runs, as program_file gave it
    std::wstring command_line;   // the whole line, the program's own name first
    DWORD flags = 0;
    std::filesystem::path cwd;              // empty: ours
    std::optional<StdHandles> std_handles;  // absent: this process's own
    // A whole environment block ("NAME=value" entries, each ending in a NUL, then one more
    // NUL); empty: this process's own.
    std::wstring environment = {};
};

// Starts the process and returns its handle. The child inherits its standard handles and no
// other handle of ours, whatever other threads have made inheritable meanwhile.
std::expected<Handle, IoError> spawn(const SpawnRequest& request);

}  // namespace vintrela::platform::win
