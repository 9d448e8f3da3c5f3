#pragma once
// The ZIP archive's central directory read by hand, for what the ZIP reader does not tell as
// stored: the entry names byte for byte.
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace vintrela {

// The entry names exactly as the central directory of `zip` stores them, in its order. The ZIP
// reader turns a NUL in a name into a blank, and a name with a NUL must be refused, so the raw
// names are read here. Empty when the directory cannot be walked with certainty or does not
// hold `expected` entries; the reader's names then stand. The views point into `zip`.
std::vector<std::string_view> raw_entry_names(std::span<const std::uint8_t> zip,
                                              std::uint64_t expected);

}  // namespace vintrela
