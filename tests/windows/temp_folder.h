#pragma once
// A fresh folder under the temporary folder, removed with everything in it at the end.
#include "platform/windows/wide.h"

#include <atomic>
#include <filesystem>
#include <string>
#include <system_error>

namespace vintrela::test {

class TempFolder {
  public:
    TempFolder() {
        wchar_t base[MAX_PATH + 1];
        const DWORD n = GetTempPathW(MAX_PATH + 1, base);
        static std::atomic<unsigned> serial{0};
        path_ = std::filesystem::path(std::wstring(base, n)) /
                (L"vintrela-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                 std::to_wstring(++serial));
        std::filesystem::create_directories(path_);
    }
    ~TempFolder() {
        // Read-only entries would stop the removal.
        std::error_code ec;
        for (const auto& e : std::filesystem::recursive_directory_iterator(path_, ec))
            SetFileAttributesW(e.path().c_str(), FILE_ATTRIBUTE_NORMAL);
        std::filesystem::remove_all(path_, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// The folder of the running test program, where the tests' own child programs are built.
inline std::filesystem::path program_folder() {
    wchar_t self[MAX_PATH * 2];
    const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH * 2);
    return std::filesystem::path(std::wstring(self, n)).parent_path();
}

}  // namespace vintrela::test
