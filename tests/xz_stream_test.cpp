#include "install/xz_stream.h"

#include <gtest/gtest.h>
#include <lzma.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "support/byte_data.h"
#include "support/stand_in.h"

// liblzma and the xz program are the oracles here: ours must agree with them byte for byte, and
// must fail wherever they fail.
namespace vintrela {
namespace {
namespace fs = std::filesystem;
using test::Bytes;
using test::file_bytes;
using test::put16;
using test::put32;
using test::random_data;
using test::write_bytes;

// Text-like data that LZMA compresses well, with long and short repeats.
Bytes text_data(std::size_t n, unsigned seed) {
    return test::text_data(n, seed,
                           {"setup ", "payload ", "Vintrela ", "module\n", "tweak ", "ß ",
                            "данные ", "0123 ", "{\"k\": 1}\n"});
}

// `xz ARGS -c` over `data`.
Bytes xz_compress(const Bytes& data, const std::string& args) {
    test::TempFolder tmp;
    write_bytes(tmp.path() / "in", data);
    const std::string cmd = "xz " + args + " --threads=1 -c '" + (tmp.path() / "in").string() +
                            "' > '" + (tmp.path() / "out").string() + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    return file_bytes(tmp.path() / "out");
}

// `xz -dc` over a file: its output, or nothing when it fails.
std::optional<Bytes> xz_dc(const Bytes& file) {
    test::TempFolder tmp;
    write_bytes(tmp.path() / "in.xz", file);
    const std::string cmd = "xz -dc '" + (tmp.path() / "in.xz").string() + "' > '" +
                            (tmp.path() / "out").string() + "' 2>/dev/null";
    if (std::system(cmd.c_str()) != 0) return std::nullopt;
    return file_bytes(tmp.path() / "out");
}

// liblzma as xz -dc uses it (concatenated streams), in process, for the long loops.
std::optional<Bytes> liblzma_decode(const Bytes& file) {
    lzma_stream s = LZMA_STREAM_INIT;
    if (lzma_stream_decoder(&s, UINT64_MAX, LZMA_CONCATENATED) != LZMA_OK) return std::nullopt;
    Bytes out(1 << 16);
    s.next_in = file.data();
    s.avail_in = file.size();
    lzma_ret r = LZMA_OK;
    while (r == LZMA_OK) {
        if (s.total_out == out.size()) out.resize(out.size() * 2);
        s.next_out = out.data() + s.total_out;
        s.avail_out = out.size() - s.total_out;
        r = lzma_code(&s, LZMA_FINISH);
    }
    out.resize(s.total_out);
    lzma_end(&s);
    if (r != LZMA_STREAM_END) return std::nullopt;
    return out;
}

struct Decoded {
    std::expected<Bytes, std::string> result;
    std::vector<std::uint64_t> progress;
};

// Ours: the layout, then one buffer of the decoded size.
Decoded ours(const Bytes& file, std::uint64_t limit = XZ_DECODED_LIMIT) {
    Decoded d;
    auto layout = read_xz_layout(file, limit);
    if (!layout) {
        d.result = std::unexpected(layout.error().detail);
        return d;
    }
    Bytes out(static_cast<std::size_t>(layout->decoded_size));
    auto decoded = decode_xz(*layout, out, [&](std::uint64_t n) { d.progress.push_back(n); });
    if (!decoded) {
        d.result = std::unexpected(decoded.error().detail);
        return d;
    }
    d.result = std::move(out);
    return d;
}

// ---- agreement on good files ----------------------------------------------------------------

#ifdef VINTRELA_PAYLOAD_XZ
TEST(XzStream, DecodesTheBuildsPayloadAsXzDoes) {
    const Bytes xz = file_bytes(VINTRELA_PAYLOAD_XZ);
    ASSERT_FALSE(xz.empty());
    const auto layout = read_xz_layout(xz);
    ASSERT_TRUE(layout) << layout.error().detail;
    EXPECT_EQ(layout->streams, 1u);  // as the build makes it: one stream, nothing after it
    EXPECT_EQ(layout->padding, 0u);
    const auto d = ours(xz);
    ASSERT_TRUE(d.result) << d.result.error();
    EXPECT_TRUE(*d.result == file_bytes(VINTRELA_PAYLOAD_ZIP_FILE));
    const auto oracle = xz_dc(xz);
    ASSERT_TRUE(oracle);
    EXPECT_TRUE(*d.result == *oracle);

    // Progress by compressed bytes: rising, in steps of at most one chunk, ending at the size.
    ASSERT_FALSE(d.progress.empty());
    EXPECT_EQ(d.progress.back(), xz.size());
    for (std::size_t i = 1; i < d.progress.size(); ++i) {
        ASSERT_GE(d.progress[i], d.progress[i - 1]);
        ASSERT_LE(d.progress[i] - d.progress[i - 1], 65'536u + 6) << i;
    }
}
#endif

// The data is made inside the test from these parameters, not when the tests are registered:
// a process that runs one test pays for that test only.
struct MadeCase {
    const char* name;
    Bytes (*data)();
    std::string args;
};
void PrintTo(const MadeCase& c, std::ostream* os) {
    *os << c.name;
}

class XzMadeArchives : public ::testing::TestWithParam<MadeCase> {};

TEST_P(XzMadeArchives, AgreeWithXzByteForByte) {
    const MadeCase& c = GetParam();
    const Bytes data = c.data();
    const Bytes xz = xz_compress(data, c.args);
    ASSERT_FALSE(xz.empty());
    const auto d = ours(xz);
    ASSERT_TRUE(d.result) << d.result.error();
    EXPECT_TRUE(*d.result == data);
    const auto oracle = xz_dc(xz);
    ASSERT_TRUE(oracle);
    EXPECT_TRUE(*d.result == *oracle);
    EXPECT_EQ(d.progress.back(), xz.size());
}

Bytes mixed_data() {
    // Incompressible stretches between compressible ones: uncompressed chunks, then LZMA chunks
    // that must set their properties again.
    Bytes b = random_data(200'000, 1);
    const Bytes t = text_data(300'000, 2);
    b.insert(b.end(), t.begin(), t.end());
    const Bytes r = random_data(100'000, 3);
    b.insert(b.end(), r.begin(), r.end());
    return b;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, XzMadeArchives,
    ::testing::Values(
        MadeCase{"Text_crc64", [] { return text_data(400'000, 7); }, "-6 --check=crc64"},
        MadeCase{"Text_crc32", [] { return text_data(400'000, 8); }, "-6 --check=crc32"},
        MadeCase{"SeveralBlocks", [] { return text_data(1'000'000, 9); },
                 "-6 --check=crc64 --block-size=150KiB"},
        MadeCase{"UncompressedChunks", [] { return random_data(300'000, 10); },
                 "--format=xz --lzma2=preset=0 --check=crc64"},
        MadeCase{"Mixed", mixed_data, "--format=xz --lzma2=preset=0 --check=crc64"},
        MadeCase{"MixedBlocks", mixed_data, "-6 --check=crc32 --block-size=64KiB"},
        MadeCase{"SmallDictionary", [] { return text_data(300'000, 11); },
                 "--lzma2=preset=6,dict=4KiB"},
        MadeCase{"OtherProperties", [] { return text_data(300'000, 12); },
                 "--lzma2=preset=6,lc=0,lp=4,pb=0"},
        MadeCase{"LargeChunks", [] { return Bytes(5'000'000, 'a'); }, "-9e --check=crc64"},
        MadeCase{"Empty", [] { return Bytes{}; }, "-6 --check=crc64"},
        MadeCase{"OneByte", [] { return Bytes{'x'}; }, "-6 --check=crc32"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(XzStream, DecodesConcatenatedStreamsWithPadding) {
    const Bytes a = text_data(100'000, 20);
    const Bytes b = random_data(50'000, 21);
    Bytes xz = xz_compress(a, "-6 --check=crc64");
    xz.insert(xz.end(), 8, 0);  // stream padding between the streams
    const Bytes second = xz_compress(b, "-1 --check=crc32");
    xz.insert(xz.end(), second.begin(), second.end());
    xz.insert(xz.end(), 4, 0);  // and after the last
    const auto layout = read_xz_layout(xz);
    ASSERT_TRUE(layout) << layout.error().detail;
    EXPECT_EQ(layout->streams, 2u);
    EXPECT_EQ(layout->padding, 12u);
    const auto d = ours(xz);
    ASSERT_TRUE(d.result) << d.result.error();
    Bytes both = a;
    both.insert(both.end(), b.begin(), b.end());
    EXPECT_TRUE(*d.result == both);
    EXPECT_TRUE(xz_dc(xz) == both);
    EXPECT_EQ(d.progress.back(), xz.size());
}

// ---- what ours refuses on purpose -----------------------------------------------------------

TEST(XzStream, RefusesWhatItCannotVerifyOrDecode) {
    const Bytes data = text_data(50'000, 30);
    struct Case {
        const char* args;
        const char* error;
    };
    const Case cases[] = {
        {"--check=none", "No integrity check; the data cannot be verified"},
        {"--check=sha256", "Unsupported type of integrity check"},
        {"--x86 --lzma2=preset=6", "Unsupported filter chain: only LZMA2 is supported"},
        {"--delta=dist=4 --lzma2=preset=6", "Unsupported filter chain: only LZMA2 is supported"},
        {"--format=lzma", "File format not recognized"},
    };
    for (const auto& c : cases) {
        const Bytes xz = xz_compress(data, c.args);
        const auto d = ours(xz);
        ASSERT_FALSE(d.result) << c.args;
        EXPECT_EQ(d.result.error(), c.error) << c.args;
        // The oracle decodes these: the refusal is ours.
        EXPECT_TRUE(xz_dc(xz) == data) << c.args;
    }
}

TEST(XzStream, DecodedSizeIsCappedBeforeAnythingIsAllocated) {
    // A stream whose index claims a 2 GiB block: refused by the layout, before any buffer.
    Bytes s = {0xFD, '7', 'z', 'X', 'Z', 0x00, 0x00, 0x04};
    put32(s, static_cast<std::uint32_t>(lzma_crc32(s.data() + 6, 2, 0)));
    s.insert(s.end(), 12, 0x11);  // the "block": never read
    const std::size_t index = s.size();
    s.insert(s.end(), {0x00, 0x01, 0x0C, 0x80, 0x80, 0x80, 0x80, 0x08});  // no padding needed
    put32(s, static_cast<std::uint32_t>(lzma_crc32(s.data() + index, s.size() - index, 0)));
    const std::size_t footer = s.size();
    put32(s, 0);
    put32(s, static_cast<std::uint32_t>((footer - index) / 4 - 1));
    s.insert(s.end(), {0x00, 0x04, 'Y', 'Z'});
    const std::uint32_t fcrc = static_cast<std::uint32_t>(lzma_crc32(s.data() + footer + 4, 6, 0));
    for (int i = 0; i < 4; ++i) s[footer + i] = static_cast<std::uint8_t>(fcrc >> (8 * i));
    // liblzma reads the index as a 2 GiB block; ours stops at it.
    lzma_index* idx = nullptr;
    std::uint64_t memlimit = UINT64_MAX;
    std::size_t pos = 0;
    ASSERT_EQ(
        lzma_index_buffer_decode(&idx, &memlimit, nullptr, s.data() + index, &pos, footer - index),
        LZMA_OK);
    EXPECT_EQ(lzma_index_uncompressed_size(idx), std::uint64_t{1} << 31);
    lzma_index_end(idx, nullptr);
    const auto layout = read_xz_layout(s);
    ASSERT_FALSE(layout);
    EXPECT_EQ(layout.error().code, XzErrc::too_large);
    EXPECT_EQ(layout.error().detail, "The archive decodes to more than 1073741824 bytes");

    // The limit counts every stream and is exact.
    const Bytes xz = xz_compress(text_data(10'000, 31), "-6");
    EXPECT_TRUE(read_xz_layout(xz, 10'000));
    EXPECT_FALSE(read_xz_layout(xz, 9'999));
    Bytes two = xz;
    two.insert(two.end(), xz.begin(), xz.end());
    EXPECT_TRUE(read_xz_layout(two, 20'000));
    EXPECT_FALSE(read_xz_layout(two, 19'999));
}

TEST(XzStream, RefusesAnOutputBufferOfTheWrongSize) {
    const Bytes xz = xz_compress(text_data(1'000, 32), "-6");
    const auto layout = read_xz_layout(xz);
    ASSERT_TRUE(layout);
    Bytes out(999);
    const auto decoded = decode_xz(*layout, out);
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error().code, XzErrc::wrong_buffer);
}

// ---- damaged files --------------------------------------------------------------------------

// Small, so that many damaged copies are tried: incompressible, compressible, incompressible, so
// that its files hold every kind of LZMA2 chunk.
Bytes damage_data() {
    Bytes data = random_data(12'000, 41);
    const Bytes t = text_data(40'000, 42);
    data.insert(data.end(), t.begin(), t.end());
    const Bytes r = random_data(6'000, 43);
    data.insert(data.end(), r.begin(), r.end());
    return data;
}

// Ours against the oracle on one damaged file: where liblzma fails, ours fails; whatever ours
// accepts is the original data.
void expect_safe(const Bytes& damaged, const Bytes& original, const std::string& what) {
    const auto d = ours(damaged);
    const auto oracle = liblzma_decode(damaged);
    if (!oracle) {
        EXPECT_FALSE(d.result) << what << ": ours accepted what liblzma refuses";
    }
    if (d.result) {
        EXPECT_TRUE(*d.result == original) << what << ": ours accepted wrong output";
    } else {
        EXPECT_FALSE(d.result.error().empty()) << what;
    }
}

// The offsets of the places that matter in a file of one stream, found by walking it.
struct Places {
    std::vector<std::pair<std::string, std::size_t>> at;
};
Places find_places(const Bytes& xz) {
    Places p;
    const auto add = [&](std::string name, std::size_t off) { p.at.emplace_back(name, off); };
    add("magic", 0), add("magic end", 5), add("header flags", 7), add("header crc", 8);
    const std::size_t n = xz.size();
    add("footer crc", n - 12), add("backward size", n - 8), add("footer flags", n - 3);
    add("footer magic", n - 1);
    const std::size_t backward = (static_cast<std::size_t>(xz[n - 8]) | xz[n - 7] << 8) * 4 + 4;
    const std::size_t index = n - 12 - backward;
    add("index indicator", index), add("index count", index + 1), add("index record", index + 2);
    add("index record size", index + 3), add("index crc", n - 13);
    // The blocks, from the index.
    lzma_index* idx = nullptr;
    std::uint64_t memlimit = UINT64_MAX;
    std::size_t pos = 0;
    EXPECT_EQ(lzma_index_buffer_decode(&idx, &memlimit, nullptr, xz.data() + index, &pos, backward),
              LZMA_OK);
    lzma_index_iter it;
    lzma_index_iter_init(&it, idx);
    while (!lzma_index_iter_next(&it, LZMA_INDEX_ITER_BLOCK)) {
        const std::size_t b = static_cast<std::size_t>(it.block.compressed_file_offset);
        const std::size_t hs = (xz[b] + 1u) * 4;
        const std::string tag = "block " + std::to_string(it.block.number_in_stream) + " ";
        add(tag + "header size", b), add(tag + "header flags", b + 1);
        add(tag + "filter id", b + 2), add(tag + "dict", b + 4),
            add(tag + "header crc", b + hs - 4);
        // The LZMA2 chunks' control and size bytes.
        std::size_t c = b + hs;
        const std::size_t end = b + static_cast<std::size_t>(it.block.unpadded_size);
        for (int k = 0; c < end && k < 64; ++k) {
            const std::uint8_t control = xz[c];
            add(tag + "chunk control", c);
            if (control == 0) break;
            add(tag + "chunk size", c + 2);
            if (control >= 0x80) {
                add(tag + "chunk packed size", c + 4);
                if (control >= 0xC0) add(tag + "chunk props", c + 5);
                add(tag + "chunk data", c + 7);
                c += 5 + (control >= 0xC0) + ((xz[c + 3] << 8 | xz[c + 4]) + 1u);
            } else {
                c += 3 + ((xz[c + 1] << 8 | xz[c + 2]) + 1u);
            }
        }
        const std::size_t check_size = xz[7] == 0x01 ? 4 : 8;
        const std::size_t check = b + static_cast<std::size_t>(it.block.total_size) - check_size;
        add(tag + "check", check), add(tag + "check end", check + check_size - 1);
        if (check > 0 && xz[check - 1] == 0) add(tag + "padding", check - 1);
    }
    lzma_index_end(idx, nullptr);
    return p;
}

TEST(XzStream, DamageAtThePlacesThatMatterIsRefused) {
    const Bytes data = damage_data();
    for (const char* args :
         {"-6 --check=crc64 --block-size=16KiB", "--format=xz --lzma2=preset=0 --check=crc32"}) {
        const Bytes xz = xz_compress(data, args);
        const Places places = find_places(xz);
        ASSERT_GT(places.at.size(), 20u);
        for (const auto& [name, off] : places.at) {
            ASSERT_LT(off, xz.size()) << name;
            for (std::uint8_t mask : {0x01, 0x80, 0xFF}) {
                Bytes bad = xz;
                bad[off] ^= mask;
                const std::string what =
                    std::string(args) + ": " + name + " ^ " + std::to_string(mask);
                expect_safe(bad, data, what);
                // These places are all covered by a check or a rule: the damage is seen.
                EXPECT_FALSE(ours(bad).result) << what;
            }
        }
        // Cut short anywhere that matters, or with something after the end.
        for (std::size_t keep :
             {std::size_t{0}, std::size_t{1}, std::size_t{11}, std::size_t{12}, std::size_t{13},
              xz.size() / 2, xz.size() - 1, xz.size() - 4, xz.size() - 12, xz.size() - 13}) {
            const Bytes cut(xz.begin(), xz.begin() + static_cast<std::ptrdiff_t>(keep));
            expect_safe(cut, data, std::string(args) + ": cut to " + std::to_string(keep));
            EXPECT_FALSE(ours(cut).result) << keep;
        }
        for (const Bytes& tail : {Bytes{0}, Bytes{1, 2, 3, 4}, Bytes{0, 0, 0, 1}, Bytes(3, 0)}) {
            Bytes longer = xz;
            longer.insert(longer.end(), tail.begin(), tail.end());
            expect_safe(longer, data, std::string(args) + ": trailing bytes");
            EXPECT_FALSE(ours(longer).result);
        }
    }
}

// The loop's runs are dealt to shards that run side by side: every shard replays the whole seeded
// sequence and decodes only its own runs, so the shards together try exactly the inputs of one
// long loop.
class XzSeededDamage : public ::testing::TestWithParam<int> {};

TEST_P(XzSeededDamage, NeverCrashesOrGivesWrongOutput) {
    const Bytes data = damage_data();
    const Bytes small = text_data(5'000, 40);
    const Bytes files[] = {xz_compress(data, "-6 --check=crc64 --block-size=16KiB"),
                           xz_compress(data, "--format=xz --lzma2=preset=0 --check=crc32"),
                           xz_compress(small, "-6 --check=crc64")};
    const Bytes* originals[] = {&data, &data, &small};
    std::mt19937 rng(20261215);
    const int runs = test::fuzz_runs("VINTRELA_XZ_FUZZ_RUNS");
    for (int i = 0; i < runs; ++i) {
        const std::size_t which = static_cast<std::size_t>(i) % std::size(files);
        const std::size_t size = files[which].size();
        // One run's damage, drawn in the same order whichever shard keeps it.
        const unsigned kind = rng() % 4;
        std::size_t cut = size;
        std::vector<std::pair<std::size_t, std::uint8_t>> flips;
        if (kind == 3) {
            cut = rng() % size;
        } else {
            for (unsigned k = 0; k <= kind; ++k) {
                const auto mask = static_cast<std::uint8_t>(1u << (rng() % 8));
                flips.emplace_back(rng() % size, mask);
            }
        }
        if (!test::in_shard(i, GetParam())) continue;
        Bytes bad = files[which];
        for (const auto& [at, mask] : flips) bad[at] ^= mask;
        bad.resize(cut);
        expect_safe(bad, *originals[which], "run " + std::to_string(i));
        if (HasFailure()) break;
    }
}

INSTANTIATE_TEST_SUITE_P(Shards, XzSeededDamage, ::testing::Range(0, test::DAMAGE_SHARDS),
                         test::shard_name);

}  // namespace
}  // namespace vintrela
