#pragma once
// The stand-in registry's key model: the whole store as a tree of keys in memory, and the walk
// from a path to a key. Names compare as registry.h says; the file format (registry.cpp) and the
// seeding of a fresh machine (standin_machine.cpp) build on it.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"
#include "platform/registry.h"

namespace vintrela::platform::standin {

// Windows nests keys at most 512 deep; a deeper store is damaged, and the reader's recursion
// stays bounded by it.
inline constexpr std::size_t kMaxKeyDepth = 512;

struct Value {
    std::string name;
    std::uint32_t type = 0;
    std::vector<std::uint8_t> data;
};

struct Key {
    std::string name;
    std::vector<Value> values;
    std::vector<Key> subkeys;
};

struct Store {
    Key hklm;
    Key hkcu;
};

Key& hive_root(Store& store, Hive hive);

// The key names of `path` in `view`, after WOW64 redirection; EINVAL for an empty key name or a
// path deeper than kMaxKeyDepth. Names that are not UTF-8 are sanitised.
std::expected<std::vector<std::string>, IoError> resolve(Hive hive, std::string_view path,
                                                         RegView view);

// Whether two names are the same name (A-Z folded).
bool same_name(std::string_view a, std::string_view b);

// The subkey `name` of `key`, the key at `parts` under `root`, the value `name` of `key`;
// nullptr when there is none.
Key* child(Key& key, std::string_view name);
Key* walk(Key& root, const std::vector<std::string>& parts);
Value* find_value(Key& key, std::string_view name);

}  // namespace vintrela::platform::standin
