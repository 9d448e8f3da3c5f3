#pragma once
// The registry. Paths use "\" between keys; names are UTF-8 and compare case-insensitively
// (A-Z folded, as Windows does for the names this program uses; other letters compare exactly)
// and keep the spelling they were created with.
//
// Views: the 32-bit view of HKEY_LOCAL_MACHINE "Software\X" is "Software\WOW6432Node\X"; the
// default view of this 64-bit program is the 64-bit view; HKEY_CURRENT_USER is not redirected.
//
// On the host the stand-in machine keeps the registry in a store under its root
// (docs/registry-store.md). Errors there use the host's codes: a missing key or value is
// not-found (ENOENT), deleting a key that has subkeys or writing through a read-only key is
// access denied (EACCES), a path with an empty key name or more than 512 keys is EINVAL; a
// damaged store (keys nested deeper than 512 among the faults) is an error whose text names the
// store file, and the store is then left as it is. A run waits for another process's lock on
// the store at most 30 seconds, then the call fails with a text that names the store file; once
// such a wait has run out, every later call of the run takes the lock only when it is free at
// once, and otherwise fails with the same text.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/error.h"

namespace vintrela::platform {

enum class Hive { local_machine, current_user };

// Which registry view a 64-bit program addresses (KEY_WOW64_64KEY, KEY_WOW64_32KEY or none).
enum class RegView { default_view, wow64_64, wow64_32 };

inline constexpr std::uint32_t REG_TYPE_SZ = 1;
inline constexpr std::uint32_t REG_TYPE_EXPAND_SZ = 2;
inline constexpr std::uint32_t REG_TYPE_BINARY = 3;
inline constexpr std::uint32_t REG_TYPE_DWORD = 4;
inline constexpr std::uint32_t REG_TYPE_MULTI_SZ = 7;

struct RegValue {
    std::uint32_t type = 0;
    std::vector<std::uint8_t> data;  // the value's bytes as Windows stores them
};

// An open key; closed when the handle goes.
struct RegKeyData;
struct RegKeyClose {
    void operator()(RegKeyData* key) const noexcept;
};
using RegKey = std::unique_ptr<RegKeyData, RegKeyClose>;

// RegCreateKeyExW with KEY_ALL_ACCESS: creates the key and its missing parents.
std::expected<RegKey, IoError> reg_create_key(Hive hive, std::string_view path, RegView view);

// RegOpenKeyExW with KEY_READ.
std::expected<RegKey, IoError> reg_open_key(Hive hive, std::string_view path, RegView view);

// RegSetValueExW: replaces the type and data of an existing value in place, else appends it.
std::expected<void, IoError> reg_set_value(const RegKey& key, std::string_view name,
                                           std::uint32_t type, std::span<const std::uint8_t> data);

// RegQueryValueExW.
std::expected<RegValue, IoError> reg_query_value(const RegKey& key, std::string_view name);

// Every value of the key with its name, in the key's order (RegEnumValueW).
std::expected<std::vector<std::pair<std::string, RegValue>>, IoError> reg_enum_values(
    const RegKey& key);

// The names of the key's direct subkeys (RegEnumKeyExW).
std::expected<std::vector<std::string>, IoError> reg_enum_subkeys(const RegKey& key);

// RegDeleteKeyExW: deletes the key only when it has no subkeys (its values do not stop it).
std::expected<void, IoError> reg_delete_key(Hive hive, std::string_view path, RegView view);

// RegDeleteTreeW: deletes the key with all its subkeys and values.
std::expected<void, IoError> reg_delete_tree(Hive hive, std::string_view path, RegView view);

}  // namespace vintrela::platform
