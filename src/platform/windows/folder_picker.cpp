#include "platform/folder_picker.h"

#include "platform/windows/com.h"
#include "platform/windows/spawn.h"
#include "platform/windows/wide.h"

#include <shobjidl.h>

namespace vintrela::platform {
namespace fs = std::filesystem;

std::optional<fs::path> choose_folder(void* owner, const std::optional<fs::path>& start) {
    win::enter_apartment();
    win::ComRef<IFileOpenDialog> dialog;
    if (FAILED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IFileOpenDialog, dialog.put_void())) ||
        !dialog) {
        return std::nullopt;
    }
    FILEOPENDIALOGOPTIONS options = 0;
    if (FAILED(dialog->GetOptions(&options)) ||
        FAILED(dialog->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM))) {
        return std::nullopt;
    }
    if (start) {
        // SetFolder, not SetDefaultFolder: it wins over the folder Windows remembers. Without
        // it the dialog simply opens where it would.
        win::ComRef<IShellItem> folder;
        if (SUCCEEDED(SHCreateItemFromParsingName(start->c_str(), nullptr, IID_IShellItem,
                                                  folder.put_void())) &&
            folder) {
            (void)dialog->SetFolder(folder.get());
        }
    }
    // A cancel comes back as a failure too.
    if (FAILED(dialog->Show(static_cast<HWND>(owner)))) return std::nullopt;

    win::ComRef<IShellItem> chosen;
    if (FAILED(dialog->GetResult(chosen.put())) || !chosen) return std::nullopt;
    wchar_t* path = nullptr;
    if (FAILED(chosen->GetDisplayName(SIGDN_FILESYSPATH, &path)) || !path) return std::nullopt;
    fs::path result(path);
    CoTaskMemFree(path);
    return result;
}

bool names_existing_folder(std::wstring_view text) {
    // No path the system takes is longer than its own strings hold: 32767 UTF-16 units.
    constexpr std::size_t LONGEST = 32767;
    if (text.empty() || text.size() > LONGEST || text.find(L'\0') != std::wstring_view::npos) {
        return false;
    }
    const std::wstring path(text);
    // Opened for no access at all and with links followed: a link counts by what it leads to.
    win::Handle folder(CreateFileW(path.c_str(), 0,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!folder) return false;
    BY_HANDLE_FILE_INFORMATION info{};
    return GetFileInformationByHandle(folder.get(), &info) &&
           (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace vintrela::platform
