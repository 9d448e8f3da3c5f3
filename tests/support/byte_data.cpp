/*
 * Builds inputs for the decoder tests: whole files read and written as bytes, seeded word text or
 * random bytes of an exact length, run counts, shard names and little-endian fields.
 */
#include "support/byte_data.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

namespace vintrela::test {

Bytes file_bytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    // A missing file gives an empty vector.
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void write_bytes(const std::filesystem::path& p, const Bytes& b) {
    if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

Bytes text_data(std::size_t n, unsigned seed, std::initializer_list<const char*> words) {
    const std::vector<const char*> list(words);
    std::mt19937 rng(seed);
    Bytes b;
    while (b.size() < n) {
        const std::string w = list[rng() % list.size()];
        b.insert(b.end(), w.begin(), w.end());
    }
    // Words are added until there are at least n bytes, then the end is cut: n=5 with the word
    // "abc" gives abcab.
    b.resize(n);
    return b;
}

Bytes random_data(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    Bytes b(n);
    // Each byte keeps the low eight bits of one draw.
    for (auto& c : b) c = static_cast<std::uint8_t>(rng());
    return b;
}

int fuzz_runs(const char* variable) {
    // A value that is not a number reads as zero.
    if (const char* v = std::getenv(variable)) return std::atoi(v);
#if defined(__SANITIZE_ADDRESS__)
    return 1000;  // the sanitizers make each run about twenty times slower
#else
    return 3000;
#endif
}

std::string shard_name(const ::testing::TestParamInfo<int>& info) {
    return "Shard" + std::to_string(info.param) + "of" + std::to_string(DAMAGE_SHARDS);
}

void put16(Bytes& b, unsigned v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}

void put32(Bytes& b, std::uint32_t v) {
    // The low half goes first: 0x11223344 becomes the bytes 44 33 22 11.
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

}  // namespace vintrela::test
