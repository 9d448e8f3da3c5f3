// File operations with Windows' own semantics: sharing modes are the system's, so a file that
// another process holds open fails here with the code (ERROR_SHARING_VIOLATION,
// ERROR_ACCESS_DENIED ...) that the engine's retry policy looks at. Reparse points (symbolic
// links, junctions) are never followed below the path given.
#include "platform/files.h"

#include <algorithm>
#include <atomic>
#include <optional>

#include "platform/windows/wide.h"

namespace vintrela::platform {
namespace fs = std::filesystem;

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

std::unexpected<IoError> fail(DWORD code) {
    return std::unexpected(os_error(static_cast<int>(code)));
}
std::unexpected<IoError> last_failure() {
    return fail(GetLastError());
}

struct Handle {
    HANDLE h;
    explicit Handle(HANDLE handle) : h(handle) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() {
        if (ok()) CloseHandle(h);
    }
    bool ok() const { return h != INVALID_HANDLE_VALUE; }
    // Closes now, so that the caller sees a failure of the close itself.
    bool close() {
        const bool closed = CloseHandle(h) != 0;
        h = INVALID_HANDLE_VALUE;
        return closed;
    }
};

// DeleteFileW refuses a read-only file with ERROR_ACCESS_DENIED; removing it takes the attribute
// away first. A removal that still fails puts the attribute back, so that the file stays as it was.
bool delete_file(const fs::path& p) {
    if (DeleteFileW(p.c_str())) return true;
    const DWORD err = GetLastError();
    const DWORD attrs =
        err == ERROR_ACCESS_DENIED ? GetFileAttributesW(p.c_str()) : INVALID_FILE_ATTRIBUTES;
    if (attrs == INVALID_FILE_ATTRIBUTES || !(attrs & FILE_ATTRIBUTE_READONLY) ||
        (attrs & FILE_ATTRIBUTE_DIRECTORY) ||
        !SetFileAttributesW(p.c_str(), attrs & ~FILE_ATTRIBUTE_READONLY)) {
        SetLastError(err);
        return false;
    }
    if (DeleteFileW(p.c_str())) return true;
    const DWORD again = GetLastError();
    SetFileAttributesW(p.c_str(), attrs);
    SetLastError(again);
    return false;
}

// Windows refuses to replace a file that is read-only (any write, a rename over it), and refuses
// CREATE_ALWAYS with FILE_ATTRIBUTE_NORMAL over a hidden or system one (ERROR_ACCESS_DENIED both).
constexpr DWORD kInTheWay = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

// Takes those attributes from the file at `p` before it is replaced; the answer is what to put
// back if the replacement fails, so that the file then stays as it was (nothing when there was
// nothing to take, or no such file).
std::optional<DWORD> clear_in_the_way(const fs::path& p) {
    const DWORD attrs = GetFileAttributesW(p.c_str());
    if (attrs == INVALID_FILE_ATTRIBUTES || (attrs & FILE_ATTRIBUTE_DIRECTORY) ||
        !(attrs & kInTheWay)) {
        return std::nullopt;
    }
    const DWORD rest = attrs & ~kInTheWay;
    if (!SetFileAttributesW(p.c_str(), rest ? rest : FILE_ATTRIBUTE_NORMAL)) return std::nullopt;
    return attrs;
}

void put_back(const fs::path& p, const std::optional<DWORD>& attrs) {
    if (!attrs) return;
    const DWORD err = GetLastError();
    SetFileAttributesW(p.c_str(), *attrs);
    SetLastError(err);
}

// RemoveDirectoryW refuses a read-only folder as DeleteFileW refuses a read-only file; the same
// remedy, and the attribute comes back when the folder stays all the same (not empty, in use).
bool remove_folder(const fs::path& p) {
    if (RemoveDirectoryW(p.c_str())) return true;
    const DWORD err = GetLastError();
    const DWORD attrs =
        err == ERROR_ACCESS_DENIED ? GetFileAttributesW(p.c_str()) : INVALID_FILE_ATTRIBUTES;
    if (attrs == INVALID_FILE_ATTRIBUTES || !(attrs & FILE_ATTRIBUTE_READONLY) ||
        !(attrs & FILE_ATTRIBUTE_DIRECTORY) ||
        !SetFileAttributesW(p.c_str(), attrs & ~FILE_ATTRIBUTE_READONLY)) {
        SetLastError(err);
        return false;
    }
    if (RemoveDirectoryW(p.c_str())) return true;
    const DWORD again = GetLastError();
    SetFileAttributesW(p.c_str(), attrs);
    SetLastError(again);
    return false;
}

bool gone(DWORD code) {
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
}

// Removes what stands at `p`, whose attributes are `attrs`: a link (to a file or a folder) as
// itself, a real folder with everything in it. It goes on past a failure, so that one attempt
// removes all it can, and answers the first failure (not the folder's "not empty" that follows
// from it). An entry that vanished meanwhile is no failure.
DWORD remove_at(const fs::path& p, DWORD attrs) {
    if (!(attrs & FILE_ATTRIBUTE_DIRECTORY)) return delete_file(p) ? ERROR_SUCCESS : GetLastError();
    DWORD first = ERROR_SUCCESS;
    if (!(attrs & FILE_ATTRIBUTE_REPARSE_POINT)) {
        WIN32_FIND_DATAW data;
        HANDLE find = FindFirstFileExW((p / L"*").c_str(), FindExInfoBasic, &data,
                                       FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
        if (find == INVALID_HANDLE_VALUE) {
            first = GetLastError();
        } else {
            do {
                const std::wstring_view name = data.cFileName;
                if (name == L"." || name == L"..") continue;
                const DWORD err = remove_at(p / data.cFileName, data.dwFileAttributes);
                if (err != ERROR_SUCCESS && !gone(err) && first == ERROR_SUCCESS) first = err;
            } while (FindNextFileW(find, &data));
            FindClose(find);
        }
        if (gone(first)) first = ERROR_SUCCESS;
    }
    if (remove_folder(p)) return ERROR_SUCCESS;
    return first != ERROR_SUCCESS ? first : GetLastError();
}

std::expected<void, IoError> write_all(HANDLE h, std::span<const std::byte> data) {
    while (!data.empty()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(data.size(), 1u << 30));
        DWORD written = 0;
        if (!WriteFile(h, data.data(), chunk, &written, nullptr)) return last_failure();
        if (written == 0) return fail(ERROR_WRITE_FAULT);
        data = data.subspan(written);
    }
    return {};
}

// A name for a temporary file beside `p` that no other writer picks at the same moment; a name
// that is taken all the same is refused by CREATE_NEW and the next one is tried.
fs::path temporary_name(const fs::path& p) {
    static std::atomic<std::uint32_t> counter{0};
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    std::uint64_t mix = (std::uint64_t{GetCurrentProcessId()} << 32) ^
                        (std::uint64_t{counter.fetch_add(1)} << 16) ^
                        static_cast<std::uint64_t>(now.QuadPart);
    std::wstring suffix;
    for (int i = 0; i < 12; ++i, mix >>= 4) suffix += L"0123456789abcdef"[mix & 0xF];
    fs::path temp = p;
    temp.replace_filename(L"." + p.filename().native() + L"." + suffix);
    return temp;
}

// Fills a new file, made exclusively beside `p` (CREATE_NEW opens nothing that stands there, a
// link least of all), through `fill`, then renames it over `p`. The rename replaces whatever
// name stands at `p` (a link included) and never writes through it; a failure removes the
// temporary file and leaves `p` as it was.
template <class Fill>
std::expected<void, IoError> replace_with(const fs::path& p, Fill&& fill) {
    fs::path temp;
    HANDLE h = INVALID_HANDLE_VALUE;
    for (int attempt = 0; h == INVALID_HANDLE_VALUE; ++attempt) {
        temp = temporary_name(p);
        h = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                        nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            const DWORD err = GetLastError();
            if ((err != ERROR_FILE_EXISTS && err != ERROR_ALREADY_EXISTS) || attempt == 100)
                return fail(err);
        }
    }
    Handle out(h);
    std::expected<void, IoError> filled = fill(out.h);
    if (filled && !out.close()) filled = last_failure();
    if (filled) {
        const auto taken = clear_in_the_way(p);
        if (!MoveFileExW(temp.c_str(), p.c_str(), MOVEFILE_REPLACE_EXISTING)) {
            put_back(p, taken);
            filled = last_failure();
        }
    }
    if (!filled) {
        if (out.ok()) out.close();
        DeleteFileW(temp.c_str());
    }
    return filled;
}

std::optional<FileIdentity> identity_of(HANDLE h) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(h, &info)) return std::nullopt;
    return FileIdentity{info.dwVolumeSerialNumber,
                        std::uint64_t{info.nFileIndexHigh} << 32 | info.nFileIndexLow};
}

// The identity of what stands at `p` itself: FILE_FLAG_OPEN_REPARSE_POINT opens a link, not its
// target. FILE_READ_ATTRIBUTES meets no sharing mode, so a file in use can still be identified.
std::optional<FileIdentity> entry_identity(const fs::path& p) {
    Handle h(CreateFileW(p.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!h.ok()) return std::nullopt;
    return identity_of(h.h);
}

}  // namespace

std::expected<void, IoError> remove_tree(const fs::path& p) {
    const DWORD attrs = GetFileAttributesW(p.c_str());
    if (attrs == INVALID_FILE_ATTRIBUTES) return last_failure();
    if (const DWORD err = remove_at(p, attrs)) return fail(err);
    return {};
}

std::expected<void, IoError> remove_file(const fs::path& p) {
    if (!delete_file(p)) return last_failure();
    return {};
}

std::expected<void, IoError> remove_empty_folder(const fs::path& p) {
    if (!remove_folder(p)) return last_failure();
    return {};
}

std::expected<void, IoError> write_file(const fs::path& p, std::span<const std::byte> data) {
    const auto taken = clear_in_the_way(p);
    Handle h(CreateFileW(p.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h.ok()) {
        put_back(p, taken);
        return last_failure();
    }
    if (auto written = write_all(h.h, data); !written) return written;
    if (!h.close()) return last_failure();
    return {};
}

std::expected<void, IoError> replace_file(const fs::path& p, std::span<const std::byte> data) {
    return replace_with(p, [&](HANDLE out) { return write_all(out, data); });
}

std::expected<void, IoError> copy_file_over(const fs::path& from, const fs::path& to) {
    // A running program's image can be read while it runs: its loader shares reading.
    Handle in(CreateFileW(from.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!in.ok()) return last_failure();
    // Read and write ourselves: every failure keeps its own code.
    return replace_with(to, [&](HANDLE out) -> std::expected<void, IoError> {
        std::vector<std::byte> buf(1 << 20);
        for (;;) {
            DWORD n = 0;
            if (!ReadFile(in.h, buf.data(), static_cast<DWORD>(buf.size()), &n, nullptr))
                return last_failure();
            if (n == 0) return {};
            if (auto w = write_all(out, std::span(buf.data(), n)); !w) return w;
        }
    });
}

void remove_replace_leftovers(const fs::path& p) {
    // temporary_name's pattern: "." and the file's name, ".", then twelve hexadecimal digits.
    const std::wstring prefix = L"." + p.filename().native() + L".";
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileExW((p.parent_path() / (prefix + L"*")).c_str(), FindExInfoBasic,
                                   &data, FindExSearchNameMatch, nullptr, 0);
    if (find == INVALID_HANDLE_VALUE) return;
    do {
        const std::wstring_view name = data.cFileName;
        if (name.size() != prefix.size() + 12 || !name.starts_with(prefix)) continue;
        const std::wstring_view tail = name.substr(prefix.size());
        if (!std::all_of(tail.begin(), tail.end(), [](wchar_t c) {
                return (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f');
            })) {
            continue;
        }
        // CREATE_NEW made it a plain file; a folder or a link at such a name is not ours.
        if (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))
            continue;
        (void)delete_file(p.parent_path() / data.cFileName);
    } while (FindNextFileW(find, &data));
    FindClose(find);
}

std::expected<FolderListing, IoError> list_folder(const fs::path& folder) {
    FolderListing listing;
    {
        Handle h(CreateFileW(folder.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        if (!h.ok()) return last_failure();
        BY_HANDLE_FILE_INFORMATION info;
        if (!GetFileInformationByHandle(h.h, &info)) return last_failure();
        if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return fail(ERROR_DIRECTORY);
        listing.identity = {info.dwVolumeSerialNumber,
                            std::uint64_t{info.nFileIndexHigh} << 32 | info.nFileIndexLow};
    }
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileExW((folder / L"*").c_str(), FindExInfoBasic, &data,
                                   FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (find == INVALID_HANDLE_VALUE) {
        // A drive's root has no "." entry: there no match means an empty folder.
        if (GetLastError() == ERROR_FILE_NOT_FOUND) return listing;
        return last_failure();
    }
    do {
        const std::wstring_view name = data.cFileName;
        if (name == L"." || name == L"..") continue;
        const auto identity = entry_identity(folder / data.cFileName);
        if (!identity) continue;
        const bool link = data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT;
        FolderEntry entry;
        entry.name = win::narrow(name);
        entry.is_folder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !link;
        if (!entry.is_folder)
            entry.size = std::uint64_t{data.nFileSizeHigh} << 32 | data.nFileSizeLow;
        entry.identity = *identity;
        listing.entries.push_back(std::move(entry));
    } while (FindNextFileW(find, &data));
    FindClose(find);
    return listing;
}

// The standard library of this toolchain reads no links on Windows (its symlink_status is a
// plain stat, and canonical does not resolve junctions), so both go to the system.
bool is_link(const fs::path& p) {
    const DWORD attributes = GetFileAttributesW(p.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

std::expected<fs::path, IoError> resolved_path(const fs::path& p) {
    HANDLE h = CreateFileW(p.c_str(), FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return std::unexpected(os_error(static_cast<int>(GetLastError())));
    std::wstring name(MAX_PATH, L'\0');
    DWORD n = GetFinalPathNameByHandleW(h, name.data(), static_cast<DWORD>(name.size()),
                                        FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n >= name.size()) {
        name.resize(n + 1);
        n = GetFinalPathNameByHandleW(h, name.data(), static_cast<DWORD>(name.size()),
                                      FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    }
    const DWORD error = GetLastError();
    CloseHandle(h);
    if (n == 0 || n >= name.size()) return std::unexpected(os_error(static_cast<int>(error)));
    name.resize(n);
    // "\\?\C:\..." and "\\?\UNC\server\..." are the long forms of "C:\..." and "\\server\...".
    if (name.starts_with(L"\\\\?\\UNC\\"))
        name = L"\\\\" + name.substr(8);
    else if (name.starts_with(L"\\\\?\\"))
        name = name.substr(4);
    return fs::path(name);
}

struct FileHoldData {
    HANDLE handle;
};

void FileHoldRelease::operator()(FileHoldData* hold) const noexcept {
    CloseHandle(hold->handle);
    delete hold;
}

std::expected<FileHold, IoError> hold_file(const fs::path& p) {
    // Read sharing only: others may read or run the file, nobody may write, rename or delete it.
    HANDLE h = CreateFileW(p.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return std::unexpected(os_error(static_cast<int>(GetLastError())));
    return FileHold(new FileHoldData{h});
}

// ---- a program's private copy ----------------------------------------------------------------

std::expected<FileHold, IoError> copy_file_held(const fs::path& from, const fs::path& to) {
    Handle in(CreateFileW(from.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!in.ok()) return last_failure();
    // Read sharing only, from the first byte on: nobody may write, rename or delete the copy.
    Handle out(CreateFileW(to.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!out.ok()) return last_failure();
    HANDLE bridge = INVALID_HANDLE_VALUE;
    auto undo = [&](DWORD code) {
        if (bridge != INVALID_HANDLE_VALUE) CloseHandle(bridge);
        if (out.ok()) out.close();
        DeleteFileW(to.c_str());
        return fail(code);
    };
    std::vector<std::byte> buf(1 << 20);
    for (;;) {
        DWORD n = 0;
        if (!ReadFile(in.h, buf.data(), static_cast<DWORD>(buf.size()), &n, nullptr))
            return undo(GetLastError());
        if (n == 0) break;
        if (auto w = write_all(out.h, std::span(buf.data(), n)); !w)
            return undo(static_cast<DWORD>(w.error().code));
    }
    // A program cannot start while a handle may write to it, so the writer gives way to a
    // reader that shares reading only. Opened while the writer is open, a reader has to share
    // writing; the one that shares reading only can open once the writer is closed. Some handle
    // without delete sharing stays open all along, so the name never leads to another file; in
    // the one moment between the writer's close and the last open, the file's DACL (the private
    // folder's) lets nobody but administrators and SYSTEM open it for writing.
    bridge = CreateFileW(to.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
    if (bridge == INVALID_HANDLE_VALUE) return undo(GetLastError());
    if (!out.close()) return undo(GetLastError());
    HANDLE held = CreateFileW(to.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (held == INVALID_HANDLE_VALUE) return undo(GetLastError());
    CloseHandle(bridge);
    return FileHold(new FileHoldData{held});
}

// Wine enforces real sharing modes, so the windows build has nothing to seam and no pause to skip.
void set_retry_pauses_skipped(bool) {}
bool retry_pauses_skipped() {
    return false;
}

}  // namespace vintrela::platform
