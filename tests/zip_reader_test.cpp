/*
 * Checks the project's zip reader against libzip and bsdtar, which serve as oracles. Archives are
 * made either by running the zip command on a small file tree or byte by byte by hand_zip, so that
 * sizes and CRC-32 values can lie. ours() and libzip_read() each turn an archive into a Listing of
 * raw names and contents, and the tests compare the two. Damage tests flip bits at known header
 * offsets or at seeded random places, or cut the archive short. expect_safe then requires ours to
 * refuse whatever libzip refuses, and otherwise to return the undamaged listing exactly.
 */
#include "install/zip_reader.h"

#include <gtest/gtest.h>
#include <zip.h>
#include <zlib.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "support/byte_data.h"
#include "support/case_name.h"
#include "support/stand_in.h"

// libzip (as the program opens archives today) and bsdtar are the oracles: ours must agree with
// them on every entry, and must fail wherever libzip fails.
namespace vintrela {
namespace {
namespace fs = std::filesystem;
using test::Bytes;
using test::file_bytes;
using test::put16;
using test::put32;
using test::random_data;
using test::write_bytes;

// Every entry's raw name and content, in central-directory order.
using Listing = std::vector<std::pair<std::string, Bytes>>;

// Ours: open, then open and read every entry; the first error stops it.
std::expected<Listing, std::string> ours(const Bytes& zip) {
    // Errors are reduced to their detail string, which the tests compare word for word with
    // expected messages.
    auto archive = open_zip(zip);
    if (!archive) return std::unexpected(archive.error().detail);
    Listing out;
    // Each content is copied into its own Bytes before the next entry is read, so nothing in the
    // Listing refers to the scratch buffer that the next read is handed.
    std::vector<std::uint8_t> scratch;
    for (std::size_t i = 0; i < archive->entries.size(); ++i) {
        auto entry = open_zip_entry(*archive, i);
        if (!entry) return std::unexpected(entry.error().detail);
        auto content = read_zip_entry(*entry, scratch);
        if (!content) return std::unexpected(content.error().detail);
        // The name is kept with its full length, so a name holding a NUL byte, as in
        // HandsOutRawNamesAndEntryFlags, stays whole.
        out.emplace_back(std::string(entry->record.name), Bytes(content->begin(), content->end()));
    }
    return out;
}

// libzip as the program uses it: read-only, each entry read to its end and one byte further.
std::optional<Listing> libzip_read(const Bytes& zip) {
    zip_error_t error;
    zip_error_init(&error);
    // A freep of 0 means libzip never frees the caller's bytes, so zip must outlive za.
    zip_source_t* src = zip_source_buffer_create(zip.data(), zip.size(), 0, &error);
    if (!src) return std::nullopt;
    zip_t* za = zip_open_from_source(src, ZIP_RDONLY, &error);
    // The error object is needed only by the create and open calls above, so it is finalized as
    // soon as both are done.
    zip_error_fini(&error);
    if (!za) {
        // When the open fails, the source still belongs to the caller and must be freed here;
        // after a successful open, zip_discard releases it.
        zip_source_free(src);
        return std::nullopt;
    }
    Listing out;
    bool ok = true;
    const zip_int64_t count = zip_get_num_entries(za, 0);
    for (zip_int64_t i = 0; ok && i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        zip_stat_t st;
        zip_file_t* f = zip_fopen_index(za, index, 0);
        // ZIP_FL_ENC_RAW returns the name bytes unconverted, matching the raw names that ours
        // hands out.
        const char* name = zip_get_name(za, index, ZIP_FL_ENC_RAW);
        if (!f || !name || zip_stat_index(za, index, 0, &st) != 0) {
            if (f) zip_fclose(f);
            ok = false;
            break;
        }
        // Read in pieces, so that a damaged size allocates nothing; one byte past the declared
        // size tells a longer content.
        Bytes content;
        std::uint8_t piece[65'536];
        for (;;) {
            const zip_int64_t n = zip_fread(f, piece, sizeof piece);
            if (n < 0) ok = false;
            if (n <= 0) break;
            content.insert(content.end(), piece, piece + n);
            // Example: st.size 9,999 with 10,000 real bytes stops here at 10,000, and the size
            // check below marks the entry as failed.
            if (content.size() > st.size) break;
        }
        zip_fclose(f);
        // A short read fails the same way, so both too long and too short count as libzip
        // refusing.
        if (content.size() != st.size) ok = false;
        // The entry is appended even after a failure, but a failed listing is never returned.
        out.emplace_back(name, std::move(content));
    }
    // Closes without writing anything back and also releases the buffer source.
    zip_discard(za);
    if (!ok) return std::nullopt;
    return out;
}

// ---- agreement on good archives -------------------------------------------------------------

#ifdef VINTRELA_PAYLOAD_ZIP_FILE
TEST(ZipReader, ReadsTheBuildsPayloadAsLibzipAndBsdtarDo) {
    const Bytes zip = file_bytes(VINTRELA_PAYLOAD_ZIP_FILE);
    const auto mine = ours(zip);
    ASSERT_TRUE(mine) << mine.error();
    const auto oracle = libzip_read(zip);
    ASSERT_TRUE(oracle);
    // Sizes are asserted first, so the loop below can index both listings without going out of
    // range.
    ASSERT_EQ(mine->size(), oracle->size());
    for (std::size_t i = 0; i < mine->size(); ++i) {
        EXPECT_EQ((*mine)[i].first, (*oracle)[i].first) << i;
        EXPECT_TRUE((*mine)[i].second == (*oracle)[i].second) << (*mine)[i].first;
    }
    // bsdtar writes every entry's content to standard output, in archive order.
    test::TempFolder tmp;
    // -O sends every entry's content to standard output; the paths are wrapped in single quotes,
    // so they must not contain one.
    const std::string cmd = std::string("bsdtar -xOf '") + VINTRELA_PAYLOAD_ZIP_FILE + "' > '" +
                            (tmp.path() / "all").string() + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    Bytes all;
    // Our contents are joined in listing order, so the result matches bsdtar's output only if both
    // readers agree on order and bytes.
    for (const auto& [name, content] : *mine) all.insert(all.end(), content.begin(), content.end());
    EXPECT_TRUE(all == file_bytes(tmp.path() / "all"));
}
#endif

Bytes text_data(std::size_t n, unsigned seed) {
    // Seeded text from a fixed word list, including a Cyrillic word, is repeatable and compresses
    // well.
    return test::text_data(n, seed, {"setup ", "payload ", "Vintrela ", "module\n", "данные "});
}

// A small tree of files: text, incompressible, empty, nested, with UTF-8 names.
void make_tree(const fs::path& root) {
    // Random bytes give an entry that deflate cannot shrink.
    write_bytes(root / "Vintrela.exe", random_data(20'000, 1));
    write_bytes(root / "README.txt", text_data(30'000, 2));
    write_bytes(root / "tweaks" / "empty.json", {});
    write_bytes(root / "tweaks" / "i18n" / "ру.json", text_data(3'000, 3));
    // At 200,000 bytes this entry takes four 64 KiB pieces in libzip_read, the last one partial.
    write_bytes(root / "modules" / "m1" / "große Datei.bin", text_data(200'000, 4));
}

// `zip ARGS` of the tree (run inside it), then the archive's bytes.
Bytes zip_tree(const std::string& args) {
    test::TempFolder tmp;
    make_tree(tmp.path() / "t");
    // zip writes to ../out.zip, outside the tree it is archiving, so the archive never includes
    // itself; all output is discarded.
    const std::string cmd =
        "cd '" + (tmp.path() / "t").string() + "' && (" + args + ") > /dev/null 2>&1";
    // EXPECT rather than ASSERT, because ASSERT cannot return from a function that returns a
    // value; a failed command usually leaves no archive and shows up as empty bytes.
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    return file_bytes(tmp.path() / "out.zip");
}

struct ZipCase {
    // Names the case through NameByWhat; args is the shell command run inside the tree.
    const char* what;
    const char* args;
};
// Makes gtest print the zip command for a failing parameter.
void PrintTo(const ZipCase& c, std::ostream* os) {
    *os << c.args;
}

class ZipMadeArchives : public ::testing::TestWithParam<ZipCase> {};

TEST_P(ZipMadeArchives, AgreeWithLibzip) {
    const Bytes zip = zip_tree(GetParam().args);
    ASSERT_FALSE(zip.empty());
    const auto mine = ours(zip);
    ASSERT_TRUE(mine) << mine.error();
    const auto oracle = libzip_read(zip);
    ASSERT_TRUE(oracle);
    EXPECT_TRUE(*mine == *oracle);
    // The tree has five files; folder entries can only add to that count.
    EXPECT_GE(mine->size(), 5u);
}

// -0 stores, -9 and -6 deflate, -X drops extra fields, and -D leaves out folder entries.
INSTANTIATE_TEST_SUITE_P(
    Cases, ZipMadeArchives,
    ::testing::Values(
        ZipCase{"stored, as the payload is made", "zip -q -0 -X -D -r ../out.zip ."},
        ZipCase{"deflate, with extra fields and folder entries", "zip -q -9 -r ../out.zip ."},
        ZipCase{"deflate where it pays, stored where it does not", "zip -q -6 -X -r ../out.zip ."},
        // data descriptors, sizes only in the central directory
        ZipCase{"written to a pipe", "zip -q -r - . | cat > ../out.zip"},
        ZipCase{"a comment after the end record",
                "zip -q -0 -X -r ../out.zip . && echo 'a comment' | zip -q -z ../out.zip"}),
    test::NameByWhat{});

// ---- what ours refuses ----------------------------------------------------------------------

TEST(ZipReader, RefusesEncryptionOtherMethodsAndZip64) {
    struct Case {
        const char* args;
        const char* error;
    };
    // -fz forces ZIP64 records even for this small tree; method 12 is bzip2.
    const Case cases[] = {
        {"zip -q -P secret -r ../out.zip .", "Encrypted entries are not supported"},
        {"zip -q -Z bzip2 -r ../out.zip .", "Compression method 12 is not supported"},
        {"zip -q -fz -r ../out.zip .", "ZIP64 archives are not supported"},
    };
    for (const auto& c : cases) {
        const auto mine = ours(zip_tree(c.args));
        ASSERT_FALSE(mine) << c.args;
        EXPECT_EQ(mine.error(), c.error) << c.args;
    }
}

// The code tells encryption apart from an unknown method whatever the method, so that a caller
// needs no look at the entry's flags to word its own message.
TEST(ZipReader, AnEncryptedEntryIsRefusedAsEncryptedBeforeItsMethodIsLookedAt) {
    struct Case {
        const char* args;
        ZipErrc code;
    };
    const Case cases[] = {
        {"zip -q -P secret -r ../out.zip .", ZipErrc::encrypted},
        {"zip -q -P secret -Z bzip2 -r ../out.zip .", ZipErrc::encrypted},
        {"zip -q -Z bzip2 -r ../out.zip .", ZipErrc::unsupported_method},
    };
    for (const auto& c : cases) {
        const Bytes zip = zip_tree(c.args);
        const auto archive = open_zip(zip);
        ASSERT_TRUE(archive) << c.args << ": " << archive.error().detail;
        int files = 0;
        for (std::size_t i = 0; i < archive->entries.size(); ++i) {
            // Folders and empty files are stored whatever was asked for.
            const ZipRecord& r = archive->entries[i];
            if (r.name.ends_with('/') || r.uncompressed_size == 0) continue;
            ++files;
            const auto entry = open_zip_entry(*archive, i);
            // The archive itself opens, so each of these refusals comes from open_zip_entry,
            // before any content is read.
            ASSERT_FALSE(entry) << c.args << ": " << r.name;
            EXPECT_EQ(entry.error().code, c.code) << c.args << ": " << entry.error().detail;
        }
        // Ensures that the skip above did not leave every entry untested.
        EXPECT_GT(files, 0) << c.args;
    }
}

// One entry written by hand, so that its sizes and CRC-32 can lie.
struct HandEntry {
    std::string name;
    // method 0 is stored and 8 is deflate; usize is the declared uncompressed size, which may
    // differ from the real one.
    Bytes stored;  // the bytes in the archive
    std::uint16_t method = 0;
    std::uint32_t usize = 0;
    std::uint32_t crc = 0;
};
// Layout: a 30-byte local header plus name and data, then a 46-byte central record plus name, then
// a 22-byte end record with no comment.
Bytes hand_zip(const HandEntry& e) {
    Bytes out, cd;
    const auto fields = [&](Bytes& b) {
        // The 26 bytes shared by both headers: version needed 20, flags 0, method, time 0, date 0,
        // CRC, compressed size, declared size, name length, and extra length 0.
        put16(b, 20), put16(b, 0), put16(b, e.method), put16(b, 0), put16(b, 0);
        put32(b, e.crc), put32(b, static_cast<std::uint32_t>(e.stored.size())), put32(b, e.usize);
        put16(b, static_cast<unsigned>(e.name.size())), put16(b, 0);
    };
    put32(out, 0x04034b50);
    fields(out);
    out.insert(out.end(), e.name.begin(), e.name.end());
    out.insert(out.end(), e.stored.begin(), e.stored.end());
    // The central record starts with a version-made-by field before the shared fields.
    put32(cd, 0x02014b50), put16(cd, 20);
    fields(cd);
    // Comment length, disk, internal and external attributes, then local header offset 0, since
    // the only entry starts the archive.
    put16(cd, 0), put16(cd, 0), put16(cd, 0), put32(cd, 0), put32(cd, 0);
    cd.insert(cd.end(), e.name.begin(), e.name.end());
    // Example: name "f" with 10,000 stored bytes puts the directory at 30 + 1 + 10,000 = 10,031.
    const auto cd_offset = static_cast<std::uint32_t>(out.size());
    out.insert(out.end(), cd.begin(), cd.end());
    // Disk numbers 0, then one entry on this disk and one in total.
    put32(out, 0x06054b50), put16(out, 0), put16(out, 0), put16(out, 1), put16(out, 1);
    put32(out, static_cast<std::uint32_t>(cd.size())), put32(out, cd_offset), put16(out, 0);
    return out;
}

std::uint32_t crc_of(const Bytes& b) {
    // zlib's CRC-32 started from 0, the same value a zip header stores.
    return static_cast<std::uint32_t>(crc32(0, b.data(), static_cast<uInt>(b.size())));
}
Bytes deflated(const Bytes& data) {
    test::TempFolder tmp;
    write_bytes(tmp.path() / "f", data);
    const std::string cmd = "cd '" + tmp.path().string() + "' && zip -q -9 -X out.zip f";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    const Bytes zip = file_bytes(tmp.path() / "out.zip");
    // Reads the little-endian compressed size at offset 18 of the first local header.
    const std::size_t csize = zip[18] | zip[19] << 8 | zip[20] << 16 | zip[21] << 24;
    // The data starts at 31, that is 30 header bytes plus the one-byte name "f"; this holds
    // because -X leaves the local extra field empty.
    return Bytes(zip.begin() + 31, zip.begin() + 31 + static_cast<std::ptrdiff_t>(csize));
}

TEST(ZipReader, ContentMustHaveItsDeclaredSizeAndChecksum) {
    const Bytes data = text_data(10'000, 9);
    const Bytes packed = deflated(data);
    const std::uint32_t crc = crc_of(data);
    struct Case {
        const char* what;
        HandEntry entry;
        const char* error;  // nullptr: reads back `data`
    };
    // A usize of 9,999 with 10,000 real bytes is "larger", and 10,001 is "shorter"; flipping one
    // bit of the CRC is enough for a mismatch.
    const Case cases[] = {
        {"stored", {"f", data, 0, 10'000, crc}, nullptr},
        {"stored, one byte more",
         {"f", data, 0, 9'999, crc},
         "File is larger than its declared uncompressed size"},
        {"stored, one byte less",
         {"f", data, 0, 10'001, crc},
         "File is shorter than its declared uncompressed size"},
        {"stored, wrong CRC-32", {"f", data, 0, 10'000, crc ^ 1}, "Invalid checksum"},
        {"deflate", {"f", packed, 8, 10'000, crc}, nullptr},
        {"deflate, one byte more",
         {"f", packed, 8, 9'999, crc},
         "File is larger than its declared uncompressed size"},
        {"deflate, one byte less",
         {"f", packed, 8, 10'001, crc},
         "File is shorter than its declared uncompressed size"},
        {"deflate, wrong CRC-32", {"f", packed, 8, 10'000, crc ^ 0x80000000}, "Invalid checksum"},
        {"deflate, absurd size",
         {"f", packed, 8, 0xFFFFFFFE, crc},
         "File is shorter than its declared uncompressed size"},
        {"deflate, cut short",
         {"f", Bytes(packed.begin(), packed.end() - 1), 8, 10'000, crc},
         "Compressed data is corrupt"},
    };
    for (const auto& c : cases) {
        const Bytes zip = hand_zip(c.entry);
        const auto mine = ours(zip);
        if (!c.error) {
            ASSERT_TRUE(mine) << c.what << ": " << mine.error();
            EXPECT_TRUE(mine->at(0).second == data) << c.what;
        } else {
            ASSERT_FALSE(mine) << c.what;
            EXPECT_EQ(mine.error(), c.error) << c.what;
            // The archive opens and the entry opens: only its content is refused.
            const auto archive = open_zip(zip);
            ASSERT_TRUE(archive) << c.what;
            EXPECT_TRUE(open_zip_entry(*archive, 0)) << c.what;
        }
        // libzip accepts deflate data cut after its last output byte; ours wants the end.
        if (!libzip_read(zip)) {
            EXPECT_FALSE(mine) << c.what;
        }
    }
}

TEST(ZipReader, EndRecordIsFoundOnlyWithinTheLongestComment) {
    const Bytes zip = zip_tree("zip -q -0 -X -r ../out.zip .");
    // A comment of the longest length still finds the record; one byte beyond it does not.
    for (std::size_t comment : {std::size_t{0}, std::size_t{1}, std::size_t{65'535}}) {
        Bytes z = zip;
        // The zip command writes no comment, so the last two bytes are the end record's comment
        // length, set here to the number of bytes appended next.
        z[z.size() - 2] = static_cast<std::uint8_t>(comment);
        z[z.size() - 1] = static_cast<std::uint8_t>(comment >> 8);
        z.insert(z.end(), comment, 'c');
        EXPECT_TRUE(ours(z)) << comment;
    }
    Bytes z = zip;
    z.insert(z.end(), 1, 'c');  // a byte that the comment length does not cover
    EXPECT_FALSE(ours(z));
    // 21 bytes is one short of the smallest end record, which is 22 bytes.
    EXPECT_EQ(open_zip(Bytes(21, 0)).error().detail, "Not a zip archive");
}

TEST(ZipReader, HandsOutRawNamesAndEntryFlags) {
    // Nine explicit bytes: a, NUL, b, slash, 0xFF, then ".txt"; the given length keeps the NUL.
    HandEntry e{std::string("a\0b/\xff.txt", 9), Bytes{'x'}, 0, 1, crc_of(Bytes{'x'})};
    const Bytes zip = hand_zip(e);
    const auto archive = open_zip(zip);
    ASSERT_TRUE(archive);
    ASSERT_EQ(archive->entries.size(), 1u);
    EXPECT_EQ(archive->entries[0].name, e.name);
    // Index 1 is past the only entry and must be refused.
    EXPECT_FALSE(open_zip_entry(*archive, 1));
}

// ---- damaged archives -----------------------------------------------------------------------

// Where libzip fails, ours fails; whatever ours accepts is the original listing.
void expect_safe(const Bytes& damaged, const Listing& original, const std::string& what) {
    const auto mine = ours(damaged);
    if (!libzip_read(damaged)) {
        EXPECT_FALSE(mine) << what << ": ours accepted what libzip refuses";
        // Adds a second failure when the wrongly accepted output does not even match the original.
        if (mine && !(*mine == original)) ADD_FAILURE() << what << ": and its output differs";
    }
    if (mine) {
        EXPECT_TRUE(*mine == original) << what << ": ours accepted wrong output";
    }
}

std::size_t find_sig(const Bytes& b, std::uint32_t sig, std::size_t from = 0) {
    for (std::size_t i = from; i + 4 <= b.size(); ++i) {
        // The top byte is widened to 32 bits before shifting, so the shift by 24 cannot overflow a
        // signed int.
        if ((b[i] | b[i + 1] << 8 | b[i + 2] << 16 | static_cast<std::uint32_t>(b[i + 3]) << 24) ==
            sig) {
            return i;
        }
    }
    // Returns b.size() when the signature is not found, which the ASSERT_LT checks in the caller
    // rely on.
    return b.size();
}

TEST(ZipReader, DamageAtThePlacesThatMatterIsSafe) {
    for (const char* args : {"zip -q -0 -X -D -r ../out.zip .", "zip -q -6 -r ../out.zip ."}) {
        const Bytes zip = zip_tree(args);
        const auto original = ours(zip);
        ASSERT_TRUE(original);
        const std::size_t end = find_sig(zip, 0x06054b50);
        const std::size_t cd = find_sig(zip, 0x02014b50);
        // The search starts at 4, past the first local signature, so it finds the second local
        // header.
        const std::size_t local2 = find_sig(zip, 0x04034b50, 4);
        ASSERT_LT(end, zip.size());
        // Offsets count from each record's signature, following the zip header layout; the end
        // record fields are at +8 to +20 and the central fields at +8 to +46.
        const std::pair<const char*, std::size_t> places[] = {
            {"end signature", end},
            {"end entry count", end + 10},
            {"end disk entry count", end + 8},
            {"end directory size", end + 12},
            {"end directory offset", end + 16},
            {"end comment length", end + 20},
            {"central signature", cd},
            {"central flags", cd + 8},
            {"central method", cd + 10},
            {"central crc", cd + 16},
            {"central csize", cd + 20},
            {"central usize", cd + 24},
            {"central name length", cd + 28},
            {"central extra length", cd + 30},
            {"central comment length", cd + 32},
            {"central disk", cd + 34},
            {"central local offset", cd + 42},
            {"central name", cd + 46},
            {"local signature", 0},
            {"local flags", 6},
            {"local method", 8},
            {"local crc", 14},
            {"local csize", 18},
            {"local usize", 22},
            {"local name length", 26},
            {"local extra length", 28},
            {"local name", 30},
            {"first data", 60},
            {"second local", local2},
            {"second data", local2 + 60},
            {"last data", cd - 1},
        };
        for (const auto& [name, off] : places) {
            ASSERT_LT(off, zip.size()) << name;
            // Flips the lowest bit, the highest bit, and then every bit of the byte.
            for (std::uint8_t mask : {0x01, 0x80, 0xFF}) {
                Bytes bad = zip;
                bad[off] ^= mask;
                expect_safe(bad, *original,
                            std::string(args) + ": " + name + " ^ " + std::to_string(mask));
            }
        }
        // Cut lengths include one byte short of an end record (21), a bare 22 bytes, the start of
        // the directory, the end signature, one byte short of the full end record, and one byte
        // short of the whole archive.
        for (std::size_t keep : {std::size_t{0}, std::size_t{21}, std::size_t{22}, cd, end,
                                 end + 21, zip.size() - 1}) {
            expect_safe(Bytes(zip.begin(), zip.begin() + static_cast<std::ptrdiff_t>(keep)),
                        *original, std::string(args) + ": cut to " + std::to_string(keep));
        }
    }
}

// Dealt to shards as the XZ loop is: each replays the seeded sequence and reads only its runs.
class ZipSeededDamage : public ::testing::TestWithParam<int> {};

TEST_P(ZipSeededDamage, NeverCrashesOrGivesWrongOutput) {
    const Bytes zips[] = {zip_tree("zip -q -0 -X -D -r ../out.zip ."),
                          zip_tree("zip -q -6 -r ../out.zip .")};
    const auto a = ours(zips[0]);
    const auto b = ours(zips[1]);
    ASSERT_TRUE(a && b);
    const Listing* originals[] = {&*a, &*b};
    // A fixed seed makes every run reproducible from its index alone.
    std::mt19937 rng(20261215);
    const int runs = test::fuzz_runs("VINTRELA_ZIP_FUZZ_RUNS");
    for (int i = 0; i < runs; ++i) {
        const std::size_t which = static_cast<std::size_t>(i) % 2;
        const std::size_t size = zips[which].size();
        // Kinds 0 to 2 flip one to three single bits; kind 3 cuts the archive instead.
        const unsigned kind = rng() % 4;
        std::size_t cut = size;
        std::vector<std::pair<std::size_t, std::uint8_t>> flips;
        if (kind == 3) {
            cut = rng() % size;
        } else {
            // Most of the archive is data: half the flips go anywhere, the other half to the
            // first local header or the central directory and end record at the back.
            for (unsigned k = 0; k <= kind; ++k) {
                std::size_t at = rng() % size;
                // Example: at = 1,000 aimed at the back gives size - 1 - 400, inside the last 600
                // bytes.
                if (rng() % 2) at = (rng() % 2) ? at % 64 : size - 1 - at % 600;
                flips.emplace_back(at, static_cast<std::uint8_t>(1u << (rng() % 8)));
            }
        }
        // The random draws above happen before this skip, so every shard consumes the same numbers
        // and sees the same damage for run i.
        if (!test::in_shard(i, GetParam())) continue;
        Bytes bad = zips[which];
        for (const auto& [at, mask] : flips) bad[at] ^= mask;
        bad.resize(cut);
        expect_safe(bad, *originals[which], "run " + std::to_string(i));
        // Stops after the first bad run so a broken reader does not flood the log.
        if (HasFailure()) break;
    }
}

// One instance per shard, from 0 to DAMAGE_SHARDS - 1.
INSTANTIATE_TEST_SUITE_P(Shards, ZipSeededDamage, ::testing::Range(0, test::DAMAGE_SHARDS),
                         test::shard_name);

}  // namespace
}  // namespace vintrela
