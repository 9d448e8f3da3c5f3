#include "platform/private_folder.h"

#include "platform/windows/spawn.h"
#include "platform/windows/wide.h"

#include <aclapi.h>
#include <sddl.h>

#include <random>
#include <string>

namespace vintrela::platform {
namespace fs = std::filesystem;

namespace {

// Owned by Administrators; Administrators and SYSTEM only, for the folder and all it will hold,
// nothing inherited from %TEMP% (where the user's unelevated programs have full access).
constexpr wchar_t OWN_ACCESS[] = L"O:BAD:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)";

// The rights that let their holder change what the folder holds, or who may.
constexpr DWORD CHANGING = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA |
                           FILE_WRITE_ATTRIBUTES | FILE_DELETE_CHILD | DELETE | WRITE_DAC |
                           WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;

bool trusted(PSID sid) {
    return IsWellKnownSid(sid, WinBuiltinAdministratorsSid) ||
           IsWellKnownSid(sid, WinLocalSystemSid);
}

// The folder itself, never what a link, junction or other reparse point there leads to.
win::Handle open_folder(const fs::path& folder) {
    return win::Handle(
        CreateFileW(folder.c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
}

// Judged from the open folder, so that what is judged is what is used.
bool is_private(HANDLE folder) {
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!GetFileInformationByHandleEx(folder, FileAttributeTagInfo, &tag, sizeof tag) ||
        !(tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
        (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        return false;
    }
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (GetSecurityInfo(folder, SE_FILE_OBJECT,
                        OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, nullptr,
                        &dacl, nullptr, &sd) != ERROR_SUCCESS) {
        return false;
    }
    // An unelevated program cannot make Administrators or SYSTEM the owner; a missing access
    // list lets everybody in.
    bool ok = owner && trusted(owner) && dacl;
    for (DWORD i = 0; ok && dacl && i < dacl->AceCount; ++i) {
        void* entry = nullptr;
        if (!GetAce(dacl, i, &entry)) {
            ok = false;
            break;
        }
        const auto* header = static_cast<const ACE_HEADER*>(entry);
        switch (header->AceType) {
            case ACCESS_ALLOWED_ACE_TYPE: {
                auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
                if ((allowed->Mask & CHANGING) && !trusted(&allowed->SidStart)) ok = false;
                break;
            }
            case ACCESS_DENIED_ACE_TYPE:
            case ACCESS_DENIED_OBJECT_ACE_TYPE:
            case ACCESS_DENIED_CALLBACK_ACE_TYPE:
            case ACCESS_DENIED_CALLBACK_OBJECT_ACE_TYPE:
                break;
            default:  // another kind of grant: not judged, so not trusted
                ok = false;
        }
    }
    LocalFree(sd);
    return ok;
}

bool take(const fs::path& folder) {
    win::Handle h = open_folder(folder);
    return h && is_private(h.get());
}

// 0, or the system's error code.
DWORD create_folder(const fs::path& folder) {
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(OWN_ACCESS, SDDL_REVISION_1, &sd,
                                                              nullptr)) {
        return GetLastError();
    }
    SECURITY_ATTRIBUTES attributes{sizeof attributes, sd, FALSE};
    const DWORD error = CreateDirectoryW(folder.c_str(), &attributes) ? 0 : GetLastError();
    LocalFree(sd);
    return error;
}

}  // namespace

bool is_private_folder(const fs::path& folder) {
    return take(folder);
}

std::expected<fs::path, IoError> make_private_folder(const fs::path& parent,
                                                     std::string_view name) {
    const std::wstring wide_name = win::widen(name);
    const fs::path fixed = parent / wide_name;
    const DWORD made = create_folder(fixed);
    if ((made == 0 || made == ERROR_ALREADY_EXISTS) && take(fixed)) return fixed;
    if (made == 0) RemoveDirectoryW(fixed.c_str());  // ours, but the system kept other access

    // Taken by something else (a link or junction, a file, a folder that others can change),
    // or not to be made: a folder of this run's own beside it.
    std::random_device random;
    constexpr wchar_t LETTERS[] = L"abcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::wstring suffix;
        for (int i = 0; i < 6; ++i) suffix += LETTERS[random() % (std::size(LETTERS) - 1)];
        const fs::path fresh = parent / (wide_name + L"-" + suffix);
        const DWORD error = create_folder(fresh);
        if (error == ERROR_ALREADY_EXISTS) continue;
        if (error != 0) return std::unexpected(os_error(static_cast<int>(error)));
        if (take(fresh)) return fresh;
        RemoveDirectoryW(fresh.c_str());
        return std::unexpected(os_error(ERROR_ACCESS_DENIED));
    }
    return std::unexpected(os_error(ERROR_ALREADY_EXISTS));
}

}  // namespace vintrela::platform
