#pragma once
// Reading the stand-in registry back in tests.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/registry.h"

namespace vintrela::test {

// REG_SZ bytes: UTF-16LE of `text` and one NUL.
std::vector<std::uint8_t> sz_bytes(const std::string& text);
std::vector<std::uint8_t> dword_bytes(std::uint32_t v);

// Every value of a key in order; empty when the key does not open.
std::vector<std::pair<std::string, platform::RegValue>> key_values(platform::Hive hive,
                                                                   const std::string& path,
                                                                   platform::RegView view);
bool key_exists(platform::Hive hive, const std::string& path, platform::RegView view);

}  // namespace vintrela::test
