// The download folder and the held program file on Windows. The program runs elevated, and
// its temporary folder is the user's own, which the user's unelevated programs can write. The
// download folder in it grants those programs nothing, and the holds keep each path leading to
// what was made and checked (docs/downloaded-programs.md).
#include "platform/private_files.h"

#include "platform/windows/wide.h"
// After windows.h:
#include <sddl.h>

#include <random>
#include <string>

#include "platform/files.h"

namespace vintrela::platform {
namespace fs = std::filesystem;

namespace {

// Full access for Administrators and SYSTEM, passed on to everything inside, and nothing taken
// over from the temporary folder ("P"): the user's unelevated programs get no access at all.
constexpr const wchar_t* PRIVATE_ACCESS = L"D:P(A;OICI;FA;;;BA)(A;OICI;FA;;;SY)";

// Enough tries that only a folder made unusable on purpose fails them all.
constexpr int NAME_TRIES = 16;

std::unexpected<IoError> fail(DWORD code) {
    return std::unexpected(os_error(static_cast<int>(code)));
}

std::wstring unique_part() {
    static constexpr wchar_t hex[] = L"0123456789abcdef";
    std::random_device random;
    std::wstring text;
    for (int word = 0; word < 2; ++word) {
        const unsigned value = random();
        for (int shift = 28; shift >= 0; shift -= 4) text += hex[(value >> shift) & 0xf];
    }
    return text;
}

// Where the held folder really is, with no link or junction on the way, so that no later
// change of a link can make its path lead elsewhere; 0 as the error on success.
DWORD final_path(HANDLE h, fs::path& out) {
    std::wstring name(MAX_PATH, L'\0');
    DWORD n = GetFinalPathNameByHandleW(h, name.data(), static_cast<DWORD>(name.size()),
                                        FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n >= name.size()) {
        name.resize(n + 1);
        n = GetFinalPathNameByHandleW(h, name.data(), static_cast<DWORD>(name.size()),
                                      FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    }
    if (n == 0 || n >= name.size()) return n == 0 ? GetLastError() : ERROR_BUFFER_OVERFLOW;
    name.resize(n);
    // "\\?\C:\..." and "\\?\UNC\server\..." are the long forms of "C:\..." and "\\server\...".
    if (name.starts_with(L"\\\\?\\UNC\\"))
        name = L"\\\\" + name.substr(8);
    else if (name.starts_with(L"\\\\?\\"))
        name = name.substr(4);
    out = fs::path(std::move(name));
    return ERROR_SUCCESS;
}

bool closes(std::intptr_t native) {
    return native != -1 && native != 0;
}

}  // namespace

std::expected<PrivateFolder, IoError> PrivateFolder::create(const fs::path& parent,
                                                            std::string_view stem) {
    PSECURITY_DESCRIPTOR access = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(PRIVATE_ACCESS, SDDL_REVISION_1,
                                                              &access, nullptr))
        return fail(GetLastError());
    SECURITY_ATTRIBUTES attributes{sizeof attributes, access, FALSE};
    fs::path folder;
    DWORD error = ERROR_ALREADY_EXISTS;
    // Made new: a name that anything already holds is never used, whatever stands there.
    for (int i = 0; i < NAME_TRIES && error == ERROR_ALREADY_EXISTS; ++i) {
        folder = parent / (win::widen(stem) + unique_part());
        error = CreateDirectoryW(folder.c_str(), &attributes) ? ERROR_SUCCESS : GetLastError();
    }
    LocalFree(access);
    if (error != ERROR_SUCCESS) return fail(error);

    // Held without delete sharing, the folder cannot be renamed or removed; by its final path,
    // free of links, it is reached through folders that cannot be renamed while it is open.
    HANDLE hold = CreateFileW(folder.c_str(), FILE_LIST_DIRECTORY,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    BY_HANDLE_FILE_INFORMATION info{};
    if (hold == INVALID_HANDLE_VALUE) {
        error = GetLastError();
    } else if (!GetFileInformationByHandle(hold, &info)) {
        error = GetLastError();
    } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
               (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        error = ERROR_CANT_ACCESS_FILE;  // not the folder just made
    } else {
        error = final_path(hold, folder);
    }
    if (error != ERROR_SUCCESS) {
        if (hold != INVALID_HANDLE_VALUE) CloseHandle(hold);
        RemoveDirectoryW(folder.c_str());
        return fail(error);
    }
    return PrivateFolder(std::move(folder), reinterpret_cast<std::intptr_t>(hold));
}

PrivateFolder::PrivateFolder(fs::path path, std::intptr_t hold)
    : path_(std::move(path)), hold_(hold) {}

PrivateFolder::PrivateFolder(PrivateFolder&& other) noexcept
    : path_(std::exchange(other.path_, {})), hold_(std::exchange(other.hold_, -1)) {}

PrivateFolder& PrivateFolder::operator=(PrivateFolder&& other) noexcept {
    if (this != &other) {
        remove();
        path_ = std::exchange(other.path_, {});
        hold_ = std::exchange(other.hold_, -1);
    }
    return *this;
}

PrivateFolder::~PrivateFolder() {
    remove();
}

void PrivateFolder::remove() noexcept {
    if (closes(hold_)) CloseHandle(reinterpret_cast<HANDLE>(hold_));
    hold_ = -1;
    if (path_.empty()) return;
    (void)remove_tree(path_);
    path_.clear();
}

HeldFile::HeldFile(HeldFile&& other) noexcept
    : path_(std::exchange(other.path_, {})), native_(std::exchange(other.native_, -1)) {}

HeldFile& HeldFile::operator=(HeldFile&& other) noexcept {
    if (this != &other) {
        close();
        path_ = std::exchange(other.path_, {});
        native_ = std::exchange(other.native_, -1);
    }
    return *this;
}

HeldFile::~HeldFile() {
    close();
}

void HeldFile::close() noexcept {
    if (closes(native_)) CloseHandle(reinterpret_cast<HANDLE>(native_));
    native_ = -1;
}

std::expected<HeldFile, IoError> hold_program(const fs::path& p) {
    // Read sharing only: the file can be read and started, but nobody can write, rename or
    // delete it while it is held. A link or junction is opened as itself and refused.
    HANDLE h = CreateFileW(p.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return fail(GetLastError());
    BY_HANDLE_FILE_INFORMATION info{};
    DWORD refused = ERROR_SUCCESS;
    if (GetFileType(h) != FILE_TYPE_DISK) {
        refused = ERROR_CANT_ACCESS_FILE;
    } else if (!GetFileInformationByHandle(h, &info)) {
        refused = GetLastError();
    } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        refused = ERROR_ACCESS_DENIED;  // as Windows refuses to open a folder as a file
    } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        refused = ERROR_CANT_ACCESS_FILE;
    }
    if (refused != ERROR_SUCCESS) {
        CloseHandle(h);
        return fail(refused);
    }
    return HeldFile(p, reinterpret_cast<std::intptr_t>(h));
}

}  // namespace vintrela::platform
