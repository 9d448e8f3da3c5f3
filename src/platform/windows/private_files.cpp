// The download folder and the held program file on Windows. The program runs elevated, and
// its temporary folder is the user's own, which the user's unelevated programs can write. The
// download folder in it grants those programs nothing, and the holds keep each path leading to
// what was made and checked (docs/downloaded-programs.md).
#include "platform/private_files.h"

#include "platform/windows/wide.h"
// After windows.h:
#include <sddl.h>
#include <winternl.h>

#include <memory>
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

using NtCreateFileFn = NTSTATUS(NTAPI*)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, PIO_STATUS_BLOCK,
                                        PLARGE_INTEGER, ULONG, ULONG, ULONG, ULONG, PVOID, ULONG);
using RtlNtStatusToDosErrorFn = ULONG(NTAPI*)(NTSTATUS);

bool closes(std::intptr_t native) {
    return native != -1 && native != 0;
}

}  // namespace

std::expected<PrivateFolder, IoError> PrivateFolder::create(const fs::path& parent,
                                                            std::string_view stem) {
    // CreateDirectoryW would leave a moment between making the folder and opening it, in which
    // the user's own programs could rename it away (they may rename anything in their temporary
    // folder) and put one of theirs in its place. NtCreateFile makes and opens it in one step.
    // ntdll is in every process, loaded from the system folder.
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    const auto nt_create_file = ntdll ? reinterpret_cast<NtCreateFileFn>(reinterpret_cast<void*>(
                                            GetProcAddress(ntdll, "NtCreateFile")))
                                      : nullptr;
    const auto to_dos_error =
        ntdll ? reinterpret_cast<RtlNtStatusToDosErrorFn>(
                    reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlNtStatusToDosError")))
              : nullptr;
    if (!nt_create_file || !to_dos_error) return fail(ERROR_PROC_NOT_FOUND);

    PSECURITY_DESCRIPTOR access = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(PRIVATE_ACCESS, SDDL_REVISION_1,
                                                              &access, nullptr))
        return fail(GetLastError());
    const std::unique_ptr<void, decltype(&LocalFree)> access_owner(access, &LocalFree);

    // The new folder is named relative to this handle, so the parent is looked up once.
    HANDLE base = CreateFileW(parent.c_str(), FILE_TRAVERSE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (base == INVALID_HANDLE_VALUE) return fail(GetLastError());
    HANDLE hold = INVALID_HANDLE_VALUE;
    std::wstring name;
    DWORD error = ERROR_ALREADY_EXISTS;
    // Made new: a name that anything already holds is never used, whatever stands there.
    for (int i = 0; i < NAME_TRIES && error == ERROR_ALREADY_EXISTS; ++i) {
        name = win::widen(stem) + unique_part();
        UNICODE_STRING object_name;
        object_name.Buffer = name.data();
        object_name.Length = object_name.MaximumLength =
            static_cast<USHORT>(name.size() * sizeof(wchar_t));
        OBJECT_ATTRIBUTES attributes;
        InitializeObjectAttributes(&attributes, &object_name, OBJ_CASE_INSENSITIVE, base, access);
        IO_STATUS_BLOCK io{};
        // Held without delete sharing: while the hold lasts, nobody can rename or remove it.
        const NTSTATUS status =
            nt_create_file(&hold, FILE_LIST_DIRECTORY | SYNCHRONIZE, &attributes, &io, nullptr,
                           FILE_ATTRIBUTE_NORMAL, FILE_SHARE_READ | FILE_SHARE_WRITE, FILE_CREATE,
                           FILE_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
        error = status >= 0 ? ERROR_SUCCESS : to_dos_error(status);
        if (error == ERROR_FILE_EXISTS) error = ERROR_ALREADY_EXISTS;
    }
    CloseHandle(base);
    if (error != ERROR_SUCCESS) return fail(error);

    // By its final path, free of links, it is reached through folders that cannot be renamed
    // while it is open.
    fs::path folder = parent / name;
    error = final_path(hold, folder);
    if (error != ERROR_SUCCESS) {
        CloseHandle(hold);
        RemoveDirectoryW((parent / name).c_str());
        return fail(error);
    }
    return PrivateFolder(std::move(folder), reinterpret_cast<std::intptr_t>(hold));
}

void close_native(std::intptr_t native) noexcept {
    if (closes(native)) CloseHandle(reinterpret_cast<HANDLE>(native));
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
