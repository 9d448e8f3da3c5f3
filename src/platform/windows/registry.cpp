// The real registry. The system itself gives the answers the contract names: names compare
// case-insensitively, the 32-bit view redirects to WOW6432Node, a missing key or value is
// ERROR_FILE_NOT_FOUND, and a key with subkeys resists RegDeleteKeyExW.
#include "platform/registry.h"

#include <algorithm>

#include "platform/windows/wide.h"

namespace vintrela::platform {

// Wraps the Windows registry behind the platform's hive, view and key types. Each call turns UTF-8
// paths and names into UTF-16, picks the root key from the hive, adds the view flag to the
// requested access, and turns any non-success LSTATUS into an IoError. A RegKey owns a heap
// RegKeyData made here and released by RegKeyClose. The query and enumeration calls size their
// buffers from the system, then grow them and ask again when a value turns out longer. Deleting a
// tree in a chosen view first opens the parent key in that view.
struct RegKeyData {
    HKEY key;
};

// Closes the registry handle and then frees the holder, which is made only by new in open and
// reg_create_key.
void RegKeyClose::operator()(RegKeyData* key) const noexcept {
    RegCloseKey(key->key);
    delete key;
}

namespace {

// Any hive other than local_machine maps to HKEY_CURRENT_USER.
HKEY root(Hive hive) {
    return hive == Hive::local_machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
}

// default_view adds no flag, so the key is seen in this process's own view.
REGSAM view_flag(RegView view) {
    switch (view) {
        case RegView::wow64_64:
            return KEY_WOW64_64KEY;
        case RegView::wow64_32:
            return KEY_WOW64_32KEY;
        case RegView::default_view:
            break;
    }
    return 0;
}

IoError reg_error(LSTATUS status) {
    return os_error(static_cast<int>(status));
}

// Access and view flag are ORed into one mask, so each caller picks its rights and the view
// together.
std::expected<RegKey, IoError> open(Hive hive, std::string_view path, RegView view, REGSAM access) {
    HKEY key = nullptr;
    const LSTATUS status =
        RegOpenKeyExW(root(hive), win::widen(path).c_str(), 0, access | view_flag(view), &key);
    if (status != ERROR_SUCCESS) return std::unexpected(reg_error(status));
    return RegKey(new RegKeyData{key});
}

}  // namespace

std::expected<RegKey, IoError> reg_create_key(Hive hive, std::string_view path, RegView view) {
    HKEY key = nullptr;
    // RegCreateKeyExW opens the key if it already exists, so this also serves as an open with full
    // access.
    const LSTATUS status =
        RegCreateKeyExW(root(hive), win::widen(path).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_ALL_ACCESS | view_flag(view), nullptr, &key, nullptr);
    if (status != ERROR_SUCCESS) return std::unexpected(reg_error(status));
    return RegKey(new RegKeyData{key});
}

std::expected<RegKey, IoError> reg_open_key(Hive hive, std::string_view path, RegView view) {
    return open(hive, path, view, KEY_READ);
}

std::expected<void, IoError> reg_set_value(const RegKey& key, std::string_view name,
                                           std::uint32_t type, std::span<const std::uint8_t> data) {
    if (!key) return std::unexpected(reg_error(ERROR_INVALID_HANDLE));
    // The length is passed as a DWORD, so anything larger is refused before it could be cut short.
    if (data.size() > MAXDWORD) return std::unexpected(reg_error(ERROR_INVALID_PARAMETER));
    // Empty data still passes a real pointer, to this single zero byte, with a length of 0.
    static const BYTE kNoData = 0;
    const LSTATUS status =
        RegSetValueExW(key->key, win::widen(name).c_str(), 0, type,
                       data.empty() ? &kNoData : data.data(), static_cast<DWORD>(data.size()));
    if (status != ERROR_SUCCESS) return std::unexpected(reg_error(status));
    return {};
}

std::expected<RegValue, IoError> reg_query_value(const RegKey& key, std::string_view name) {
    if (!key) return std::unexpected(reg_error(ERROR_INVALID_HANDLE));
    const std::wstring wname = win::widen(name);
    RegValue value;
    DWORD size = 0;
    // With no buffer, this first call only reports the value's size in bytes.
    LSTATUS status = RegQueryValueExW(key->key, wname.c_str(), nullptr, nullptr, nullptr, &size);
    // Another writer may make the value longer between the two calls: then ask again. The
    // buffer is never null, which would answer the size alone.
    while (status == ERROR_SUCCESS || status == ERROR_MORE_DATA) {
        value.data.resize(std::max<DWORD>(size, 1));
        // The size is in and out: the buffer's capacity going in, the bytes written coming back.
        size = static_cast<DWORD>(value.data.size());
        DWORD type = 0;
        status =
            RegQueryValueExW(key->key, wname.c_str(), nullptr, &type, value.data.data(), &size);
        if (status == ERROR_SUCCESS) {
            value.type = type;
            value.data.resize(size);
            return value;
        }
    }
    // Any status other than more data ends the loop, such as ERROR_FILE_NOT_FOUND for a missing
    // value.
    return std::unexpected(reg_error(status));
}

std::expected<std::vector<std::pair<std::string, RegValue>>, IoError> reg_enum_values(
    const RegKey& key) {
    if (!key) return std::unexpected(reg_error(ERROR_INVALID_HANDLE));
    DWORD max_name = 0, max_data = 0;
    LSTATUS status = RegQueryInfoKeyW(key->key, nullptr, nullptr, nullptr, nullptr, nullptr,
                                      nullptr, nullptr, &max_name, &max_data, nullptr, nullptr);
    if (status != ERROR_SUCCESS) return std::unexpected(reg_error(status));
    std::vector<std::pair<std::string, RegValue>> out;
    // The longest name is counted without its terminator, hence the extra character.
    std::wstring name(max_name + 1, L'\0');
    std::vector<std::uint8_t> data(std::max<DWORD>(max_data, 1));
    for (DWORD index = 0;;) {
        DWORD name_len = static_cast<DWORD>(name.size());
        DWORD data_len = static_cast<DWORD>(data.size());
        DWORD type = 0;
        status = RegEnumValueW(key->key, index, name.data(), &name_len, nullptr, &type, data.data(),
                               &data_len);
        if (status == ERROR_NO_MORE_ITEMS) return out;
        if (status == ERROR_MORE_DATA) {
            // A value grew since the key was measured.
            name.resize(std::max<std::size_t>(name.size() * 2, 256));
            // The index is not advanced, so the same value is read again with the larger buffers;
            // data grows to the reported length or to double its size.
            data.resize(std::max<std::size_t>(data_len, data.size() * 2));
            continue;
        }
        if (status != ERROR_SUCCESS) return std::unexpected(reg_error(status));
        // name_len and data_len come back as the lengths actually written, so only those parts are
        // kept.
        out.emplace_back(win::narrow(std::wstring_view(name.data(), name_len)),
                         RegValue{type, {data.begin(), data.begin() + data_len}});
        ++index;
    }
}

std::expected<std::vector<std::string>, IoError> reg_enum_subkeys(const RegKey& key) {
    if (!key) return std::unexpected(reg_error(ERROR_INVALID_HANDLE));
    std::vector<std::string> out;
    wchar_t name[256];  // a key name has at most 255 characters
    for (DWORD index = 0;; ++index) {
        DWORD len = static_cast<DWORD>(std::size(name));
        const LSTATUS status =
            RegEnumKeyExW(key->key, index, name, &len, nullptr, nullptr, nullptr, nullptr);
        if (status == ERROR_NO_MORE_ITEMS) return out;
        if (status != ERROR_SUCCESS) return std::unexpected(reg_error(status));
        out.push_back(win::narrow(std::wstring_view(name, len)));
    }
}

std::expected<void, IoError> reg_delete_key(Hive hive, std::string_view path, RegView view) {
    const LSTATUS status =
        RegDeleteKeyExW(root(hive), win::widen(path).c_str(), view_flag(view), 0);
    if (status != ERROR_SUCCESS) return std::unexpected(reg_error(status));
    return {};
}

std::expected<void, IoError> reg_delete_tree(Hive hive, std::string_view path, RegView view) {
    LSTATUS status;
    if (view == RegView::default_view) {
        // An empty path names the hive: its content goes, the hive stays.
        const std::wstring wpath = win::widen(path);
        status = RegDeleteTreeW(root(hive), wpath.empty() ? nullptr : wpath.c_str());
    } else {
        // RegDeleteTreeW takes no view: it comes from the parent's handle, opened in that view.
        const auto cut = path.rfind('\\');
        // For "Software\A\B" the parent is "Software\A" and the name is "B". With no backslash,
        // the parent is "", which opens the hive's root in the view, and the name is the whole
        // path.
        const std::string_view parent = cut == std::string_view::npos ? "" : path.substr(0, cut);
        auto key = open(hive, parent, view,
                        DELETE | KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE | KEY_SET_VALUE);
        if (!key) return std::unexpected(key.error());
        const std::wstring name =
            win::widen(cut == std::string_view::npos ? path : path.substr(cut + 1));
        // A path ending in a backslash leaves an empty name, so only the parent's content is
        // deleted and the parent itself stays.
        status = RegDeleteTreeW((*key)->key, name.empty() ? nullptr : name.c_str());
    }
    if (status != ERROR_SUCCESS) return std::unexpected(reg_error(status));
    return {};
}

}  // namespace vintrela::platform
