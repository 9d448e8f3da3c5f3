#include "install/payload.h"

#include <gtest/gtest.h>
#include <lzma.h>
#include <zip.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <set>
#include <vector>

#include "base/text.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/path_text.h"
#include "platform/posix/host_seams.h"
#include "support/byte_data.h"
#include "support/stand_in.h"

namespace vintrela {
namespace {
namespace fs = std::filesystem;
using test::Bytes;
using test::put16;
using test::put32;
using Ms = std::chrono::milliseconds;

// ---- fixtures built in place, so that each shows its own fault -------------------------------

struct Entry {
    std::string name;
    std::string data;
    std::optional<std::uint32_t> declared = std::nullopt;  // uncompressed size, when it lies
    std::optional<std::uint32_t> crc = std::nullopt;       // CRC-32, when it lies
};

// Appends the raw characters only, with no terminator or length prefix; each caller writes the
// length field itself.
void put_text(Bytes& b, std::string_view s) {
    b.insert(b.end(), s.begin(), s.end());
}

// A ZIP of stored entries, written by hand so that names, sizes and checksums can be wrong.
Bytes make_zip(const std::vector<Entry>& entries) {
    // `out` gets each local header followed by its data, while `cd` collects the matching central
    // records; these are appended only after the last entry, so the directory follows all the
    // data, as the ZIP layout expects.
    Bytes out, cd;
    for (const auto& e : entries) {
        // The central record needs the offset of this entry's local header, so it is taken before
        // anything for the entry is written.
        const auto offset = static_cast<std::uint32_t>(out.size());
        const auto stored = static_cast<std::uint32_t>(e.data.size());
        // Unless a wrong value is forced, the checksum is the standard CRC-32 of the data,
        // computed with liblzma's routine.
        const std::uint32_t crc = e.crc.value_or(
            lzma_crc32(reinterpret_cast<const std::uint8_t*>(e.data.data()), e.data.size(), 0));
        // Only the uncompressed-size field can lie; the stored size stays the true length so that
        // a reader can still find the data. For example, with `declared = 5` and 11 bytes of data,
        // the headers claim 5 bytes but hold 11.
        const std::uint32_t size = e.declared.value_or(stored);
        const auto name_len = static_cast<unsigned>(e.name.size());
        // Local header fields: signature, version needed 10, then zero flags, method (stored),
        // time and date, the CRC, both sizes, the name length and an empty extra field.
        put32(out, 0x04034b50);
        put16(out, 10), put16(out, 0), put16(out, 0), put16(out, 0), put16(out, 0);
        put32(out, crc), put32(out, stored), put32(out, size);
        put16(out, name_len), put16(out, 0);
        put_text(out, e.name);
        put_text(out, e.data);
        // The central record repeats the local header's fields and adds the local header's offset,
        // so a reader working from the directory finds the same sizes and CRC.
        put32(cd, 0x02014b50);
        put16(cd, 0x031E), put16(cd, 10), put16(cd, 0), put16(cd, 0), put16(cd, 0), put16(cd, 0);
        put32(cd, crc), put32(cd, stored), put32(cd, size);
        put16(cd, name_len), put16(cd, 0), put16(cd, 0), put16(cd, 0), put16(cd, 0);
        put32(cd, 0), put32(cd, offset);
        put_text(cd, e.name);
    }
    // The directory starts right after the last entry's data.
    const auto cd_offset = static_cast<std::uint32_t>(out.size());
    out.insert(out.end(), cd.begin(), cd.end());
    // End record: zero disk numbers, the entry count written twice, the directory's size and
    // offset, and a zero-length comment. The record is therefore always the final 22 bytes, which
    // the central-directory tests rely on.
    put32(out, 0x06054b50);
    put16(out, 0), put16(out, 0);
    put16(out, static_cast<unsigned>(entries.size())),
        put16(out, static_cast<unsigned>(entries.size()));
    put32(out, static_cast<std::uint32_t>(cd.size())), put32(out, cd_offset);
    put16(out, 0);
    return out;
}

Bytes make_xz(const Bytes& data, lzma_check check = LZMA_CHECK_CRC64) {
    // Sized by liblzma's worst-case bound, so the one-shot encoder cannot run out of room; `pos`
    // then trims the buffer to the bytes actually produced.
    Bytes out(lzma_stream_buffer_bound(data.size()));
    std::size_t pos = 0;
    // Preset 1 with the chosen check. `EXPECT` is used rather than `ASSERT` because a fatal gtest
    // assertion cannot return from a function that returns a value.
    EXPECT_EQ(lzma_easy_buffer_encode(1, check, nullptr, data.data(), data.size(), out.data(), &pos,
                                      out.size()),
              LZMA_OK);
    out.resize(pos);
    return out;
}

// Sums the declared sizes, lies included, because that is the total `unpack_archive` is told. It
// is the basis of its "files" progress fractions.
std::uint64_t total_of(const std::vector<Entry>& entries) {
    std::uint64_t t = 0;
    for (const auto& e : entries)
        t += e.declared.value_or(static_cast<std::uint32_t>(e.data.size()));
    return t;
}

std::string file_text(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

// Every file under `root`, relative, with "/" separators.
std::set<std::string> files_under(const fs::path& root) {
    std::set<std::string> out;
    // Folders are left out, so an empty folder made by the unpack would not show here; the tests
    // check for such folders with `fs::exists`.
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        if (!e.is_directory()) out.insert(e.path().lexically_relative(root).generic_string());
    }
    return out;
}

// An install folder "inst" inside a scratch folder, so that a write beside it would show.
struct Unpack {
    test::StandIn machine;
    fs::path outer = machine.root() / "outer";
    fs::path folder = outer / "inst";
    // Every progress report from the last run, in order; both phases are kept here and
    // `files_reports` picks out one of them.
    std::vector<Progress> reports;
    // Each retry delay that the unpack asks for. These are recorded instead of slept, so tests of
    // retry timing run instantly.
    std::vector<Ms> pauses;

    Unpack() { fs::create_directories(folder); }

    // Passes a sink and a pause callback that both write into this fixture, so a test can inspect
    // them after the call.
    std::expected<void, std::string> run(const Bytes& xz, std::uint64_t total) {
        ProgressSink sink = [this](const Progress& p) { reports.push_back(p); };
        return unpack_archive(xz, total, folder, sink, [this](Ms d) { pauses.push_back(d); });
    }
    std::expected<void, std::string> run(const std::vector<Entry>& entries) {
        return run(make_xz(make_zip(entries)), total_of(entries));
    }
    std::vector<Progress> files_reports() const {
        std::vector<Progress> out;
        for (const auto& p : reports) {
            if (p.phase == "files") out.push_back(p);
        }
        return out;
    }
};

// Every error about a damaged stream or ZIP directory starts with this prefix; entry-level
// failures such as a bad checksum do not.
const std::string kDamaged = "Архив программы повреждён: ";

// ---- PayloadReader ----------------------------------------------------------------------------

TEST(PayloadReader, HandsOutAtMost256KiBAndReportsByBytesHandedOut) {
    // 600,000 bytes is more than two 256 KiB reads, so the test sees two full chunks, a short one
    // and then the end.
    const Bytes data(600'000, 7);
    std::vector<Progress> got;
    const ProgressSink sink = [&](const Progress& p) { got.push_back(p); };
    PayloadReader r{data.data(), data.size(), &sink, 0};

    Bytes big(1 << 20);
    // A 1 MiB buffer still gets only 262,144 bytes; the cap is per call, not per buffer.
    EXPECT_EQ(r.read(big), 262'144u);
    EXPECT_EQ(r.pos, 262'144u);
    Bytes small(100);
    EXPECT_EQ(r.read(small), 100u);
    EXPECT_EQ(r.read(std::span<std::uint8_t>{}), 0u);  // an empty buffer still reports
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].phase, "unpack");
    EXPECT_EQ(got[0].file, "");
    // Each report's fraction is bytes handed out divided by the payload size, scaled into the
    // first 0.35 of the bar: 262,144 / 600,000 × 0.35 ≈ 0.1529.
    EXPECT_DOUBLE_EQ(got[0].frac, 262'144.0 / 600'000.0 * 0.35);
    EXPECT_EQ(got[1].frac, 262'244.0 / 600'000.0 * 0.35);
    // The empty read reports again but leaves the fraction where it was.
    EXPECT_EQ(got[2].frac, got[1].frac);

    EXPECT_EQ(r.read(big), 262'144u);
    // What is left after 2 × 262,144 + 100 bytes is 75,612, which the fourth read returns in full.
    EXPECT_EQ(r.read(big), 600'000u - 2 * 262'144u - 100u);
    // Once the data is used up, each further read returns 0 and reports exactly 0.35.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(r.read(big), 0u);
        EXPECT_EQ(got.back().frac, 0.35);
    }
    EXPECT_EQ(r.pos, data.size());
    // The last read copied its 75,612 bytes to the start of `big`, so the payload's final 10 bytes
    // must sit just before index 75,612.
    EXPECT_TRUE(
        std::equal(data.end() - 10, data.end(), big.begin() + 600'000 - 2 * 262'144 - 100 - 10));
}

TEST(PayloadReader, EmptyPayloadReportsZeroThenItsEnd) {
    std::vector<double> fracs;
    const ProgressSink sink = [&](const Progress& p) { fracs.push_back(p.frac); };
    // With no data at all, one read gives a single report of 0.0, not the result of dividing by a
    // zero size.
    PayloadReader r{nullptr, 0, &sink, 0};
    Bytes buf(10);
    EXPECT_EQ(r.read(buf), 0u);
    EXPECT_EQ(fracs, std::vector<double>{0.0});
}

// ---- names ------------------------------------------------------------------------------------

TEST(SafeRelativePath, ReadsNamesByWindowsRules) {
    // Backslashes become "/", while ".", empty parts and inner ".." are folded away. Any root is
    // dropped: "/", a drive, a UNC share, or a `\\?\` or `\\.\` device prefix. A ".." that climbs
    // above the start, a NUL, an empty name, a name that resolves to the folder itself, and a
    // second drive prefix inside the path are all refused.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"tweaks/i18n/pt.json", "tweaks/i18n/pt.json"},
        {"modules\\Оформление\\тема.css", "modules/Оформление/тема.css"},
        {"a/../b.txt", "b.txt"},
        {"./a/./b", "a/b"},
        {"a//b", "a/b"},
        {"/b.txt", "b.txt"},
        {"\\b.txt", "b.txt"},
        {"C:/b.txt", "b.txt"},
        {"c:b.txt", "b.txt"},
        {"\\\\server\\share\\x", "x"},
        {"//server/share/x/y", "x/y"},
        {"\\\\?\\C:\\x", "x"},
        {"\\\\?\\UNC\\server\\share\\x\\y", "x/y"},
        {"\\\\?\\Volume{1}\\x", "x"},
        {"\\\\.\\COM1\\x", "x"},
        {"docs/", "docs"},
        {"../x", std::nullopt},
        {"a/../../x", std::nullopt},
        {"C:/../x", std::nullopt},
        {"\\\\server\\share\\..\\x", std::nullopt},
        {"\\\\?\\C:\\a/b", std::nullopt},  // after \\?\ a "/" is part of the name
        {"\\\\?\\C:\\a\\..\\..\\x", std::nullopt},
        {std::string("a\0b", 3), std::nullopt},
        {std::string("a/\0/../../x", 11), std::nullopt},
        {"", std::nullopt},
        {"a/..", std::nullopt},  // names the folder itself
        {"/", std::nullopt},
        {"C:/D:/x", std::nullopt},  // joined, "D:/x" would be a path on another drive
    };
    for (const auto& [name, want] : cases) {
        const auto got = safe_relative_path(name);
        if (!want) {
            // Only evaluated when the check fails, and then `got` holds the path that should have
            // been refused.
            EXPECT_FALSE(got) << "name: " << name << " gave " << got->generic_string();
        } else {
            ASSERT_TRUE(got) << "name: " << name;
            EXPECT_EQ(got->generic_string(), *want) << "name: " << name;
            EXPECT_TRUE(got->is_relative());
        }
    }
}

TEST(UnpackArchive, UnsafeNamesAreSkippedAndNothingLandsOutsideTheFolder) {
    Unpack u;
    // Entries are either refused outright, or kept with their roots and prefixes stripped. The two
    // names ending in a separator are folder entries.
    const std::vector<Entry> entries = {
        {"../x1", "1"},
        {"a/../../x2", "2"},
        {std::string("n\0/../../x3", 11), "3"},
        {std::string("x3\0", 3), "3"},
        {"/top.txt", "4"},
        {"C:/drive.txt", "5"},
        {"\\\\server\\share\\share.txt", "6"},
        {"\\\\?\\C:\\verbatim.txt", "7"},
        {"a/../b.txt", "8"},
        {"docs/", ""},
        {"deep\\", ""},
        {"bad\xFF.txt", "9"},
        {"tweaks\\i18n\\pt.json", "10"},
    };
    EXPECT_TRUE(u.run(entries));

    // Seven files land inside `inst` and nothing lands beside it. A name with an invalid UTF-8
    // byte is written with its raw bytes.
    EXPECT_EQ(files_under(u.outer),
              (std::set<std::string>{"inst/top.txt", "inst/drive.txt", "inst/share.txt",
                                     "inst/verbatim.txt", "inst/b.txt", "inst/bad\xFF.txt",
                                     "inst/tweaks/i18n/pt.json"}));
    // Folder entries make no folder. A name with a NUL is refused as a whole rather than being cut
    // short at the NUL into "n" or "x3".
    EXPECT_FALSE(fs::exists(u.folder / "docs"));
    EXPECT_FALSE(fs::exists(u.folder / "deep"));
    EXPECT_FALSE(fs::exists(u.folder / "n"));
    EXPECT_FALSE(fs::exists(u.folder / "x3"));
    EXPECT_EQ(file_text(u.folder / "b.txt"), "8");

    std::vector<std::string> shown;
    for (const auto& p : u.files_reports()) shown.push_back(p.file);
    // Reports use backslash separators and show invalid bytes as U+FFFD. Refused entries get no
    // report at all.
    EXPECT_EQ(shown,
              (std::vector<std::string>{"top.txt", "drive.txt", "share.txt", "verbatim.txt",
                                        "b.txt", "bad\xEF\xBF\xBD.txt", "tweaks\\i18n\\pt.json"}));
}

// ---- progress ---------------------------------------------------------------------------------

TEST(UnpackArchive, ReportsUnpackByInputThenFilesByBytesWritten) {
    Unpack u;
    std::vector<Entry> entries = {{"Vintrela.exe", std::string(300'000, 'x')},
                                  {"README.txt", "read me"},
                                  {"tweaks/i18n/pt.json", "{}"},
                                  {"modules/m/a.dat", std::string(5'000, 'm')}};
    // Incompressible content, so that the stream takes several reads.
    std::uint64_t s = 1;
    // A 64-bit linear congruential sequence, keeping only its top byte, fills the big entry. The
    // result barely compresses, so the XZ stream is longer than one 256 KiB read.
    for (char& c : entries[0].data)
        c = static_cast<char>((s = s * 6364136223846793005ull + 1) >> 56);
    // 300,000 + 7 + 2 + 5,000 = 305,009 bytes.
    const std::uint64_t total = total_of(entries);
    ASSERT_TRUE(u.run(entries));

    std::size_t first_files = u.reports.size();
    for (std::size_t i = 0; i < u.reports.size(); ++i) {
        if (u.reports[i].phase == "files") {
            first_files = i;
            break;
        }
    }
    // More than two "unpack" reports must come before the first "files" report, which shows the
    // stream was read in several chunks.
    ASSERT_GT(first_files, 2u);
    double last = 0;
    for (std::size_t i = 0; i < first_files; ++i) {
        EXPECT_EQ(u.reports[i].phase, "unpack");
        EXPECT_GE(u.reports[i].frac, last);
        last = u.reports[i].frac;
    }
    // The last "unpack" report lands exactly on 0.35, the boundary between the two phases.
    EXPECT_EQ(u.reports[first_files - 1].frac, 0.35);

    const auto files = u.files_reports();
    ASSERT_EQ(files.size(), 4u);
    // All "unpack" reports come before every "files" report; the phases never interleave.
    EXPECT_EQ(first_files + files.size(), u.reports.size());
    EXPECT_EQ(files[0].file, "Vintrela.exe");
    // Each file's report is 0.35 plus 0.55 times the bytes written so far over the total: 0.35 +
    // 0.55 × 300,000 / 305,009 ≈ 0.8910.
    EXPECT_EQ(files[0].frac, 300'000.0 * 0.55 / static_cast<double>(total) + 0.35);
    EXPECT_EQ(files[2].file, "tweaks\\i18n\\pt.json");
    // After the last file, 0.35 + 0.55 brings the fraction to exactly 0.9.
    EXPECT_EQ(files[3].frac, 0.9);
    EXPECT_EQ(file_text(u.folder / "Vintrela.exe"), entries[0].data);
}

TEST(UnpackArchive, LargeArchiveUnpacksWithAndWithoutItsSizeKnown) {
    // Large enough for the big-block memory of the buffer and of an 8 MiB dictionary.
    std::vector<Entry> entries = {{"Vintrela.exe", std::string(6u << 20, '\0')},
                                  {"README.txt", "r"}};
    for (std::size_t i = 0; i < entries[0].data.size(); ++i) {
        // A cheap integer mix fills the 6 MiB entry so that the data is not trivially repetitive.
        entries[0].data[i] = static_cast<char>((i * 2654435761u) >> (i % 7 + 8));
    }
    const Bytes zip = make_zip(entries);
    lzma_options_lzma opt;
    // `lzma_lzma_preset` returns false on success, so this asserts that the preset loaded.
    ASSERT_FALSE(lzma_lzma_preset(&opt, 0));
    // The dictionary is raised to 8 MiB on top of preset 0. Encoding through an explicit filter
    // chain is what allows a size the easy presets would not choose.
    opt.dict_size = 8u << 20;
    const lzma_filter filters[] = {{LZMA_FILTER_LZMA2, &opt}, {LZMA_VLI_UNKNOWN, nullptr}};
    Bytes xz(lzma_stream_buffer_bound(zip.size()));
    std::size_t pos = 0;
    ASSERT_EQ(
        lzma_stream_buffer_encode(const_cast<lzma_filter*>(filters), LZMA_CHECK_CRC64, nullptr,
                                  zip.data(), zip.size(), xz.data(), &pos, xz.size()),
        LZMA_OK);
    xz.resize(pos);

    // The same stream is unpacked once with the real total and once with 0, so both results must
    // match whether or not the size is known.
    for (std::uint64_t total : {total_of(entries), std::uint64_t{0}}) {
        Unpack u;
        ASSERT_TRUE(u.run(xz, total)) << total;
        EXPECT_EQ(file_text(u.folder / "Vintrela.exe"), entries[0].data) << total;
        EXPECT_EQ(file_text(u.folder / "README.txt"), "r");
    }
}

// ---- damaged input ----------------------------------------------------------------------------

TEST(UnpackArchive, DamagedStreamIsReportedAndNothingIsWritten) {
    const Bytes zip = make_zip({{"README.txt", std::string(20'000, 'r')}, {"b.txt", "b"}});
    const Bytes good = make_xz(zip);
    // The block's check sits just before the index; the footer gives the index size.
    const std::size_t index_size = (static_cast<std::size_t>(good[good.size() - 8]) + 1) * 4;
    // Step back over the footer and the index, then back 8 more bytes to the start of the block's
    // CRC64.
    const std::size_t check_at = good.size() - 12 - index_size - 8;

    std::vector<std::pair<std::string, Bytes>> cases;
    cases.reserve(16);  // g++ 12 at -O3 misreads the growth of an empty vector of pairs
    Bytes b = good;
    // Flipping a byte in the middle corrupts the compressed data itself.
    b[good.size() / 2] ^= 0x55;
    cases.emplace_back("LZMA2 data", b);
    b = good;
    b[check_at] ^= 0x01;
    cases.emplace_back("CRC64", b);
    b = good;
    // Flipping a byte inside the header magic.
    b[3] ^= 0x01;
    cases.emplace_back("stream header", b);
    b = good;
    // The third-to-last byte lies in the footer's flags.
    b[good.size() - 3] ^= 0x01;
    cases.emplace_back("stream footer", b);
    b = Bytes(good.begin(), good.end() - 20);
    cases.emplace_back("cut short", b);
    b = good;
    b.insert(b.end(), {'j', 'u', 'n', 'k'});
    cases.emplace_back("bytes after the stream", b);
    b = good;
    // Four zero bytes after the stream are also refused, not skipped.
    b.insert(b.end(), 4, 0);
    cases.emplace_back("padding after the stream", b);
    cases.emplace_back("not XZ", zip);
    cases.emplace_back("empty", Bytes{});
    // A stream with no integrity check is treated as damaged, like the corrupted ones.
    cases.emplace_back("no integrity check", make_xz(zip, LZMA_CHECK_NONE));

    for (const auto& [what, xz] : cases) {
        Unpack u;
        // Each case must fail with the damage prefix plus some detail, leave the folder empty and
        // send no "files" reports. So the whole stream is checked before any file is written.
        const auto err = u.run(xz, 20'001);
        ASSERT_FALSE(err) << what;
        EXPECT_TRUE(err.error().starts_with(kDamaged)) << what << ": " << err.error();
        EXPECT_GT(err.error().size(), kDamaged.size()) << what;
        EXPECT_TRUE(fs::is_empty(u.folder)) << what;
        EXPECT_TRUE(u.files_reports().empty()) << what;
    }
}

TEST(UnpackArchive, DamagedCentralDirectoryIsReportedAndNothingIsWritten) {
    const Bytes good = make_zip({{"a.txt", "aaaa"}, {"b.txt", "bbbb"}});
    // With no ZIP comment the end record is the last 22 bytes.
    const std::size_t eocd = good.size() - 22;
    // Each central record is 46 fixed bytes plus a 5-byte name ("a.txt" or "b.txt"), and there are
    // two of them.
    const std::size_t cd = eocd - 2 * (46 + 5);

    std::vector<std::pair<std::string, Bytes>> cases;
    cases.reserve(16);  // g++ 12 at -O3 misreads the growth of an empty vector of pairs
    Bytes b = good;
    b[cd] = 'X';  // the first record's signature
    cases.emplace_back("record signature", b);
    b = good;
    // Offset 28 in a central record is its name length. Setting the second record's to 200 makes
    // that name run past the directory.
    b[cd + 46 + 5 + 28] = 200;  // the second name runs past the directory
    cases.emplace_back("name length", b);
    b = good;
    // Bytes 16 to 19 of the end record hold the directory's offset.
    b[eocd + 16] ^= 0x02;  // the directory's offset
    cases.emplace_back("directory offset", b);
    b = good;
    // Offsets 8 and 10 hold the entry counts on this disk and in total. Both are raised to 3 while
    // only two records exist.
    b[eocd + 10] = 3, b[eocd + 8] = 3;  // more entries than records
    cases.emplace_back("entry count", b);
    // Keeps only the first 30 bytes of the directory, with no end record at all.
    b = Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cd + 30));
    cases.emplace_back("cut inside the directory", b);

    // An empty folder in every case shows that the whole directory is read and checked before the
    // first entry is written.
    for (const auto& [what, zip] : cases) {
        Unpack u;
        const auto err = u.run(make_xz(zip), 8);
        ASSERT_FALSE(err) << what;
        EXPECT_TRUE(err.error().starts_with(kDamaged)) << what << ": " << err.error();
        EXPECT_TRUE(fs::is_empty(u.folder)) << what;
    }
}

TEST(UnpackArchive, EntryFailingItsChecksOrSizeStopsBeforeItsTarget) {
    struct Case {
        Entry bad;
        std::string error;
    };
    // A forced wrong CRC, a declared size smaller than the data, and an empty entry with a wrong
    // CRC. Each error text is returned as is, without the damage prefix.
    const std::vector<Case> cases = {
        {{"b.txt", "hello world", std::nullopt, 0x12345678u}, "Invalid checksum"},
        {{"b.txt", "hello world", 5u}, "File is larger than its declared uncompressed size"},
        {{"b.txt", "", 0u, 0x1u}, "Invalid checksum"},
    };
    for (const auto& c : cases) {
        Unpack u;
        // An existing "old" target shows whether the failed entry wrote to its target before its
        // checks failed.
        test::write_text(u.folder / "b.txt", "old");
        const auto err = u.run({{"a.txt", "first"}, c.bad, {"c.txt", "after"}});
        EXPECT_EQ(err, std::unexpected(c.error));
        EXPECT_EQ(file_text(u.folder / "a.txt"), "first");
        // The entry is checked before its target is replaced, so the earlier file stays whole.
        EXPECT_EQ(file_text(u.folder / "b.txt"), "old");  // not touched
        EXPECT_FALSE(fs::exists(u.folder / "c.txt"));
        // Only "a.txt" is reported; the failed entry and every entry after it get no "files"
        // report.
        EXPECT_EQ(u.files_reports().size(), 1u);
    }
}

TEST(UnpackArchive, EntryShorterThanDeclaredFails) {
    Unpack u;
    const auto err = u.run({{"a.txt", "hello", 11u}});
    ASSERT_FALSE(err);
    // Too little data is an entry failure, not stream damage, and no partial file is left behind.
    EXPECT_FALSE(err.error().starts_with(kDamaged)) << err.error();
    EXPECT_FALSE(fs::exists(u.folder / "a.txt"));
}

// ---- folders and writes -----------------------------------------------------------------------

TEST(UnpackArchive, FileStandingWhereAFolderMustGoStopsTheUnpack) {
    Unpack u;
    // A plain file named "tweaks" blocks the folder that the second entry needs.
    test::write_text(u.folder / "tweaks", "a file");
    const auto err = u.run({{"README.txt", "r"}, {"tweaks/i18n/pt.json", "{}"}, {"z.txt", "z"}});
    ASSERT_FALSE(err);
    // The error names the folder it could not create, shown through `display_path`, followed by ":
    // " and the system's text.
    const std::string prefix = platform::display_path(u.folder / "tweaks" / "i18n") + ": ";
    EXPECT_TRUE(err.error().starts_with(prefix)) << err.error();
    // Either code is accepted: which one comes back depends on how creating the nested folder
    // fails.
    EXPECT_TRUE(err.error().ends_with(platform::os_error(ENOTDIR).text) ||
                err.error().ends_with(platform::os_error(EEXIST).text))
        << err.error();
    EXPECT_EQ(file_text(u.folder / "README.txt"), "r");
    EXPECT_EQ(file_text(u.folder / "tweaks"), "a file");
    EXPECT_FALSE(fs::exists(u.folder / "z.txt"));
}

TEST(UnpackArchive, LockedTargetIsRetriedThenReportedByItsShownName) {
    Unpack u;
    // Every write to this path fails with EACCES through the platform's fault seam.
    platform::set_fault(u.folder / "tweaks" / "b.json", EACCES);
    const auto err = u.run({{"a.txt", "a"}, {"tweaks/b.json", "b"}, {"c.txt", "c"}});
    EXPECT_EQ(err, std::unexpected(fill("Не удалось записать {}: {}",
                                        {"tweaks\\b.json", platform::os_error(EACCES).text})));
    // The failed write is retried 12 times, with pauses adding up to 5,100 ms, before the error is
    // returned. The pauses go to the fixture's callback, so none are slept.
    ASSERT_EQ(u.pauses.size(), 12u);
    Ms all{0};
    for (auto p : u.pauses) all += p;
    EXPECT_EQ(all, Ms(5'100));
    EXPECT_EQ(file_text(u.folder / "a.txt"), "a");
    EXPECT_FALSE(fs::exists(u.folder / "c.txt"));
    const auto files = u.files_reports();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].file, "a.txt");
}

TEST(UnpackArchive, ExistingFilesAreOverwrittenAndOthersLeftAlone) {
    Unpack u;
    // The old text is longer than the new one, so reading back "new" shows that the file was
    // truncated, not written over in place.
    test::write_text(u.folder / "README.txt", "an older and longer text");
    test::write_text(u.folder / "tweaks" / "mine.json", "mine");
    ASSERT_TRUE(u.run({{"README.txt", "new"}, {"tweaks/a.json", "a"}}));
    EXPECT_EQ(file_text(u.folder / "README.txt"), "new");
    EXPECT_EQ(file_text(u.folder / "tweaks" / "mine.json"), "mine");
}

TEST(UnpackArchive, EntriesTakeEffectInArchiveOrder) {
    // Two entries with one target: the later one stays, however long the first takes.
    for (int round = 0; round < 20; ++round) {
        // Twenty rounds, so that an ordering fault that shows only now and then would be caught.
        // The 2 MiB first entry and a later entry for the same target must leave the later
        // content.
        Unpack u;
        ASSERT_TRUE(
            u.run({{"b.txt", std::string(2u << 20, '1')}, {"c.txt", "c"}, {"x/../b.txt", "two"}}));
        EXPECT_EQ(file_text(u.folder / "b.txt"), "two");
    }
    // A file that an earlier entry wrote stands where a later entry needs a folder.
    Unpack u;
    // The 1 MiB file "x" is written in full, then the folder needed by "x/y.txt" cannot be made;
    // the error names `x`.
    const auto err = u.run({{"x", std::string(1u << 20, 'x')}, {"x/y.txt", "y"}});
    ASSERT_FALSE(err);
    EXPECT_TRUE(err.error().starts_with(platform::display_path(u.folder / "x") + ": "))
        << err.error();
    EXPECT_EQ(file_text(u.folder / "x"), std::string(1u << 20, 'x'));
    ASSERT_EQ(u.files_reports().size(), 1u);
}

TEST(UnpackArchive, LinksInTheFolderDoNotCarryWritesOutside) {
    Unpack u;
    const fs::path elsewhere = u.outer / "elsewhere";
    fs::create_directories(elsewhere);
    test::write_text(elsewhere / "victim.txt", "keep");
    // A folder link leading outside, plus a file link at a name the archive writes.
    fs::create_directory_symlink(elsewhere, u.folder / "tweaks");
    fs::create_symlink(elsewhere / "victim.txt", u.folder / "README.txt");

    // A link standing at a file's place is replaced by the file.
    ASSERT_TRUE(u.run({{"README.txt", "readme"}}));
    // The file link is replaced by a regular file holding the new content, and the file it pointed
    // to keeps its text.
    EXPECT_FALSE(fs::is_symlink(u.folder / "README.txt"));
    EXPECT_EQ(file_text(u.folder / "README.txt"), "readme");
    EXPECT_EQ(file_text(elsewhere / "victim.txt"), "keep");

    // A linked folder that leads outside stops the unpack.
    const auto err = u.run({{"tweaks/victim.txt", "overwritten"}});
    // A write below a linked folder that leads outside fails, naming the link. The outside folder
    // gains nothing.
    ASSERT_FALSE(err);
    EXPECT_TRUE(err.error().starts_with(platform::display_path(u.folder / "tweaks") + ": "))
        << err.error();
    EXPECT_EQ(file_text(elsewhere / "victim.txt"), "keep");
    EXPECT_EQ(files_under(elsewhere), std::set<std::string>{"victim.txt"});
}

// ---- the embedded payload ---------------------------------------------------------------------

#ifdef VINTRELA_PAYLOAD_XZ

Bytes file_bytes(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

TEST(Payload, EmbedsTheBuiltStreamAndItsSize) {
    // The embedded stream must equal the built file byte for byte, and the size text must be plain
    // decimal digits that match `payload_size()`.
    const auto bytes = payload_bytes();
    EXPECT_EQ(Bytes(bytes.begin(), bytes.end()), file_bytes(VINTRELA_PAYLOAD_XZ));
    const std::string_view text = payload_size_text();
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.find_first_not_of("0123456789"), std::string_view::npos);
    EXPECT_EQ(std::to_string(payload_size()), text);
}

TEST(Payload, UnpacksToExactlyTheArchivesFiles) {
    Unpack u;
    // A file the payload does not contain, placed beforehand to show the unpack leaves it in
    // place.
    test::write_text(u.folder / "uninstall.exe", "not the payload's");
    std::vector<Progress> reports;
    const ProgressSink sink = [&](const Progress& p) { reports.push_back(p); };
    ASSERT_TRUE(unpack_payload(u.folder, sink));

    int err = 0;
    zip_t* za = zip_open(VINTRELA_PAYLOAD_ZIP_FILE, ZIP_RDONLY, &err);
    ASSERT_NE(za, nullptr);
    const zip_int64_t n = zip_get_num_entries(za, 0);
    ASSERT_GE(n, 4);
    EXPECT_STREQ(zip_get_name(za, 0, 0), "Vintrela.exe");
    EXPECT_STREQ(zip_get_name(za, 1, 0), "README.txt");
    // The expected listing starts with the pre-existing file, so the final comparison also proves
    // it was neither removed nor joined by anything unlisted.
    std::set<std::string> names = {"uninstall.exe"};
    std::uint64_t total = 0;
    bool cyrillic = false;
    for (zip_int64_t i = 0; i < n; ++i) {
        zip_stat_t st;
        ASSERT_EQ(zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &st), 0);
        // Every entry must be stored uncompressed, must not be a folder entry, and must sit under
        // one of the four allowed names or roots.
        EXPECT_EQ(st.comp_method, ZIP_CM_STORE);
        const std::string name = st.name;
        ASSERT_FALSE(name.ends_with("/"));
        EXPECT_TRUE(name == "Vintrela.exe" || name == "README.txt" || name.starts_with("tweaks/") ||
                    name.starts_with("modules/"))
            << name;
        // 0xD0 is a UTF-8 lead byte for Cyrillic letters, so at least one name must take a
        // non-ASCII path through the unpack.
        cyrillic = cyrillic || name.find("\xD0") != std::string::npos;
        names.insert(name);
        total += st.size;
        // Each entry is read back through the ZIP library and compared with the unpacked file of
        // the same name.
        std::string want(st.size, '\0');
        zip_file_t* f = zip_fopen_index(za, static_cast<zip_uint64_t>(i), 0);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(zip_fread(f, want.data(), st.size), static_cast<zip_int64_t>(st.size));
        zip_fclose(f);
        EXPECT_EQ(file_text(u.folder / name), want) << name;
    }
    zip_discard(za);
    EXPECT_TRUE(cyrillic);
    // The sum of uncompressed sizes must equal the embedded size figure used as the unpack's
    // total.
    EXPECT_EQ(total, payload_size());
    EXPECT_EQ(files_under(u.folder), names);
    EXPECT_EQ(file_bytes(u.folder / "Vintrela.exe"), file_bytes(VINTRELA_PRODUCT_BIN));

    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back().phase, "files");
    EXPECT_EQ(reports.back().frac, 0.9);
    // The fixture's own recorder stays empty because `unpack_payload` was given the local sink.
    EXPECT_EQ(u.files_reports().size(), 0u);  // the sink given is the one used
    std::size_t files = 0;
    for (const auto& p : reports) files += p.phase == "files";
    // One "files" report per archive entry.
    EXPECT_EQ(files, static_cast<std::size_t>(n));
}

#endif

// A ZIP written by the ZIP library with one entry compressed by `method`; empty when the library
// cannot compress that way.
Bytes zip_with_method(const std::string& name, const std::string& data, zip_int32_t method) {
    // Any failure or unsupported method gives an empty result, which the caller treats as "skip
    // this case".
    if (!zip_compression_method_supported(method, 1)) return {};
    test::TempFolder scratch;
    const fs::path file = scratch.path() / "made.zip";
    int err = 0;
    zip_t* za = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!za) return {};
    // With `freep` 0 the ZIP library does not own `data`. The library reads the buffer at
    // `zip_close`, so `data` has to stay alive until then, as it does here.
    zip_source_t* src = zip_source_buffer(za, data.data(), data.size(), 0);
    const zip_int64_t index = zip_file_add(za, name.c_str(), src, ZIP_FL_ENC_UTF_8);
    // `zip_discard` is called only on failure; on success `zip_close` has already written and
    // freed the archive.
    if (index < 0 ||
        zip_set_file_compression(za, static_cast<zip_uint64_t>(index), method, 0) != 0 ||
        zip_close(za) != 0) {
        zip_discard(za);
        return {};
    }
    std::ifstream in(file, std::ios::binary);
    // The archive is read back while `scratch` still exists, before its folder goes away.
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(UnpackArchive, OnlyStoredAndDeflateEntriesAreUnpacked) {
    const std::string data(5000, 'v');
    struct Case {
        const char* name;
        zip_int32_t method;
        bool unpacked;
    } const cases[] = {
        {"stored", ZIP_CM_STORE, true},
        {"deflate", ZIP_CM_DEFLATE, true},
        {"bzip2", ZIP_CM_BZIP2, false},
        {"xz", ZIP_CM_XZ, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes zip = zip_with_method("a.txt", data, c.method);
        // Skipping keeps the test usable with ZIP libraries built without some methods.
        if (zip.empty()) continue;  // this ZIP library cannot make such an entry
        Unpack u;
        const auto err = u.run(make_xz(zip), data.size());
        if (c.unpacked) {
            EXPECT_TRUE(err) << err.error();
            EXPECT_EQ(test::read_text(u.folder / "a.txt"), data);
        } else {
            // Any method other than stored or deflate fails with this exact text and leaves no
            // file behind.
            EXPECT_EQ(err, std::unexpected(std::string("Compression method not supported")));
            EXPECT_FALSE(fs::exists(u.folder / "a.txt"));
        }
    }
}

}  // namespace
}  // namespace vintrela
