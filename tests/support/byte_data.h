#pragma once
// Bytes for the decoder tests: files read and written whole, made-up data, little-endian fields.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vintrela::test {

using Bytes = std::vector<std::uint8_t>;

Bytes file_bytes(const std::filesystem::path& p);

// Writes `b` to `p`, creating its parent folders.
void write_bytes(const std::filesystem::path& p, const Bytes& b);

// `n` bytes of the given words in a seeded random order: text that compresses well.
Bytes text_data(std::size_t n, unsigned seed, std::initializer_list<const char*> words);

// `n` seeded random bytes: incompressible.
Bytes random_data(std::size_t n, unsigned seed);

// How many damaged inputs a seeded damage loop tries: the environment variable `variable` when
// set, else a number that keeps the run short (smaller under the sanitizers).
int fuzz_runs(const char* variable);

// A seeded damage loop is dealt to this many shards, which CTest runs side by side; run `i`
// belongs to shard `i % DAMAGE_SHARDS`.
inline constexpr int DAMAGE_SHARDS = 8;
inline bool in_shard(int run, int shard) {
    return run % DAMAGE_SHARDS == shard;
}
// "Shard3of8": the name of a shard's test.
std::string shard_name(const ::testing::TestParamInfo<int>& info);

void put16(Bytes& b, unsigned v);
void put32(Bytes& b, std::uint32_t v);

}  // namespace vintrela::test
