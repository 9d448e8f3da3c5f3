/*
 * Checks that write_uninstall_entry lays down the uninstall entry with exact value types and
 * bytes. It also checks that read_uninstall_entry and find_installation locate the installed
 * folder from that entry, from its 32-bit copy or from the default folder, and it covers the
 * helpers read_reg_text, trim_quotes and dir_size. Every test builds its files and keys under a
 * fresh StandIn root, so both the registry store and the folders start empty. The small helpers
 * create the entry key, put text values and open the entry in one registry view.
 */
#include "install/uninstall_entry.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "base/product.h"
#include "base/text.h"
#include "platform/registry.h"
#include "support/registry_view.h"
#include "support/stand_in.h"

namespace vintrela {
namespace {
namespace fs = std::filesystem;
using platform::Hive;
using platform::RegView;
using Bytes = std::vector<std::uint8_t>;

// Produces the same bytes as REG_SZ data: UTF-16LE with one NUL unit.
Bytes utf16le(std::string_view text) {
    return test::sz_bytes(std::string(text));
}

// A file of exactly `size` bytes (sparse, so large ones cost nothing).
void make_file(const fs::path& p, std::uintmax_t size) {
    // write_text creates the parent folders and an empty file, which resize_file then extends to
    // the size asked for.
    test::write_text(p, "");
    fs::resize_file(p, size);
}

platform::RegKey entry_key(RegView view) {
    auto key = platform::reg_create_key(Hive::local_machine, UNINSTALL_KEY, view);
    // EXPECT rather than ASSERT, because an ASSERT cannot be used in a function that returns a
    // value. A failed create is recorded, and an empty key is returned.
    EXPECT_TRUE(key);
    return key ? std::move(*key) : platform::RegKey{};
}

void put(const platform::RegKey& key, std::string_view name, std::string_view text) {
    EXPECT_TRUE(set_reg_string(key, name, text));
}

std::optional<platform::RegKey> open_entry(RegView view) {
    auto key = platform::reg_open_key(Hive::local_machine, UNINSTALL_KEY, view);
    // Gives nullopt when the entry does not exist in that view.
    if (!key) return std::nullopt;
    return std::move(*key);
}

TEST(UninstallEntry, WritesTheElevenValuesInOrderWithTheirWindowsBytes) {
    test::StandIn machine;
    const fs::path folder = machine.root() / "Program Files" / "Vintrela";
    make_file(folder / "Vintrela.exe", 1000);
    make_file(folder / "tweaks" / "a.txt", 24);  // 1,024 bytes in all: 1 KiB

    ASSERT_TRUE(write_uninstall_entry(folder));

    const std::string dir = folder.string();
    // Listed in the order of writing, which is the order the enumeration returns. DisplayIcon
    // carries icon index 0 after the quoted executable, and QuietUninstallString adds /S to the
    // quoted uninstaller. EstimatedSize is the 1,024 bytes above, which makes 1 KiB.
    const std::pair<std::string, platform::RegValue> expected[] = {
        {"DisplayName", {platform::REG_TYPE_SZ, utf16le("Vintrela")}},
        {"DisplayVersion", {platform::REG_TYPE_SZ, utf16le("0.6.54")}},
        {"Publisher", {platform::REG_TYPE_SZ, utf16le("quorbel")}},
        {"DisplayIcon", {platform::REG_TYPE_SZ, utf16le("\"" + dir + "/Vintrela.exe\",0")}},
        {"InstallLocation", {platform::REG_TYPE_SZ, utf16le(dir)}},
        {"UninstallString", {platform::REG_TYPE_SZ, utf16le("\"" + dir + "/uninstall.exe\"")}},
        {"QuietUninstallString",
         {platform::REG_TYPE_SZ, utf16le("\"" + dir + "/uninstall.exe\" /S")}},
        {"URLInfoAbout", {platform::REG_TYPE_SZ, utf16le(PRODUCT_HOME_URL)}},
        {"EstimatedSize", {platform::REG_TYPE_DWORD, {1, 0, 0, 0}}},
        {"NoModify", {platform::REG_TYPE_DWORD, {1, 0, 0, 0}}},
        {"NoRepair", {platform::REG_TYPE_DWORD, {1, 0, 0, 0}}},
    };
    auto key = open_entry(RegView::wow64_64);
    ASSERT_TRUE(key);
    auto values = platform::reg_enum_values(*key);
    ASSERT_TRUE(values);
    // The counts are compared first, so an extra or a missing value fails here instead of indexing
    // past either array.
    ASSERT_EQ(values->size(), std::size(expected));
    for (std::size_t i = 0; i < values->size(); ++i) {
        EXPECT_EQ((*values)[i].first, expected[i].first);
        EXPECT_EQ((*values)[i].second.type, expected[i].second.type) << expected[i].first;
        EXPECT_EQ((*values)[i].second.data, expected[i].second.data) << expected[i].first;
    }
    // The 64-bit view only.
    EXPECT_FALSE(open_entry(RegView::wow64_32));
}

TEST(UninstallEntry, EstimatedSizeIsWholeKibibytes) {
    const struct {
        std::uintmax_t bytes;
        std::uint32_t kib;
    } cases[] = {{0, 0}, {1023, 0}, {1024, 1}, {31'429'500, 30692}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        test::StandIn machine;
        const fs::path folder = machine.root() / "Vintrela";
        fs::create_directories(folder);
        // For 0 bytes no file is made, so an empty folder must give 0.
        if (c.bytes) make_file(folder / "Vintrela.exe", c.bytes);
        ASSERT_TRUE(write_uninstall_entry(folder));
        auto key = open_entry(RegView::wow64_64);
        ASSERT_TRUE(key);
        auto size = platform::reg_query_value(*key, "EstimatedSize");
        ASSERT_TRUE(size);
        // The expected DWORD is built little-endian from kib. For example, 30692 = 0x77E4 gives
        // {0xE4, 0x77, 0, 0}.
        EXPECT_EQ(size->data,
                  (Bytes{static_cast<std::uint8_t>(c.kib), static_cast<std::uint8_t>(c.kib >> 8),
                         static_cast<std::uint8_t>(c.kib >> 16),
                         static_cast<std::uint8_t>(c.kib >> 24)}));
    }
}

TEST(UninstallEntry, ARewriteRemovesTheOld32BitCopyAndRewritesEveryValue) {
    test::StandIn machine;
    {
        // The inner scope closes these keys before the rewrite.
        auto old32 = entry_key(RegView::wow64_32);
        put(old32, "DisplayVersion", "0.1.0");
        auto old64 = entry_key(RegView::wow64_64);
        put(old64, "DisplayVersion", "0.5.0");
        put(old64, "InstallLocation", "/somewhere/else");
        // Comments is not one of the written values, so the rewrite must leave it as it is.
        put(old64, "Comments", "left by someone else");
        // NoModify is stored as text here, so the rewrite has to turn it back into a DWORD.
        ASSERT_TRUE(
            platform::reg_set_value(old64, "NoModify", platform::REG_TYPE_SZ, utf16le("yes")));
    }
    const fs::path folder = machine.root() / "Vintrela";
    // 2,048 bytes gives an EstimatedSize of 2.
    make_file(folder / "Vintrela.exe", 2048);
    ASSERT_TRUE(write_uninstall_entry(folder));

    EXPECT_FALSE(open_entry(RegView::wow64_32));
    auto key = open_entry(RegView::wow64_64);
    ASSERT_TRUE(key);
    EXPECT_EQ(read_reg_text(*key, "DisplayVersion"), "0.6.54");
    EXPECT_EQ(read_reg_text(*key, "InstallLocation"), folder.string());
    EXPECT_EQ(read_reg_text(*key, "Comments"), "left by someone else");
    auto no_modify = platform::reg_query_value(*key, "NoModify");
    ASSERT_TRUE(no_modify);
    EXPECT_EQ(no_modify->type, platform::REG_TYPE_DWORD);
    EXPECT_EQ(no_modify->data, (Bytes{1, 0, 0, 0}));
    auto size = platform::reg_query_value(*key, "EstimatedSize");
    ASSERT_TRUE(size);
    EXPECT_EQ(size->data, (Bytes{2, 0, 0, 0}));

    // A 32-bit copy with a subkey is not deleted; the entry is written all the same.
    {
        // Giving the old 32-bit key a subkey stops its removal. write_uninstall_entry must still
        // succeed, and the 32-bit key must stay.
        auto old32 = entry_key(RegView::wow64_32);
        ASSERT_TRUE(platform::reg_create_key(
            Hive::local_machine, std::string(UNINSTALL_KEY) + "\\Sub", RegView::wow64_32));
    }
    EXPECT_TRUE(write_uninstall_entry(folder));
    EXPECT_TRUE(open_entry(RegView::wow64_32));
}

TEST(UninstallEntry, NoRegistryAccessIsReportedWithTheSystemsText) {
    test::StandIn machine;
    const fs::path folder = machine.root() / "Vintrela";
    make_file(folder / "Vintrela.exe", 10);

    // A file where the store's folder belongs: the store cannot be opened at all.
    test::write_text(machine.root() / "registry", "in the way");
    auto written = write_uninstall_entry(folder);
    ASSERT_FALSE(written);
    // ENOTDIR comes from a path that passes through a file. The error puts the system's text for
    // it after a fixed prefix.
    EXPECT_EQ(written.error(), "Нет доступа к реестру: " + platform::os_error_text(ENOTDIR));
    // Removing the file lets write_text create the registry folder for the next case.
    fs::remove(machine.root() / "registry");

    // A damaged store: its own text in the slot, and nothing is written.
    test::write_text(machine.root() / "registry" / "store.json", "{");
    written = write_uninstall_entry(folder);
    ASSERT_FALSE(written);
    // Only the start of the message is checked, because the store's own message follows the
    // prefix.
    EXPECT_TRUE(written.error().starts_with("Нет доступа к реестру: The registry store "))
        << written.error();
    // The damaged store file is left byte for byte as it was.
    EXPECT_EQ(test::read_text(machine.root() / "registry" / "store.json"), "{");
}

TEST(ReadRegText, ReadsTheThreeTextTypesAndNothingElse) {
    test::StandIn machine;
    auto key = entry_key(RegView::wow64_64);
    // Each case pairs raw bytes with the text read_reg_text should give. Trailing NULs end the
    // text, data with no NUL is taken whole, an inner NUL stays, and a trailing odd byte is
    // dropped. MULTI_SZ strings are joined with a newline, a lone high surrogate becomes U+FFFD,
    // and types other than the three text ones give nullopt.
    const struct {
        std::string name;
        std::uint32_t type;
        Bytes data;
        std::optional<std::string> text;
    } cases[] = {
        {"sz", platform::REG_TYPE_SZ, utf16le("Vintrela 😀"), "Vintrela 😀"},
        {"many nuls", platform::REG_TYPE_SZ, {'a', 0, 0, 0, 0, 0}, "a"},
        {"no nul", platform::REG_TYPE_SZ, {'a', 0, 'b', 0}, "ab"},
        {"inner nul", platform::REG_TYPE_SZ, {'a', 0, 0, 0, 'b', 0, 0, 0}, std::string("a\0b", 3)},
        {"odd size", platform::REG_TYPE_SZ, {'a', 0, 'b'}, "a"},
        {"empty", platform::REG_TYPE_SZ, {}, ""},
        {"expand", platform::REG_TYPE_EXPAND_SZ, utf16le("%TEMP%\\x"), "%TEMP%\\x"},
        {"multi", platform::REG_TYPE_MULTI_SZ, {'a', 0, 0, 0, 'b', 0, 0, 0, 0, 0}, "a\nb"},
        {"lone surrogate", platform::REG_TYPE_SZ, {0x00, 0xD8, 'x', 0, 0, 0}, "\uFFFDx"},
        {"dword", platform::REG_TYPE_DWORD, {'1', 0, 0, 0}, std::nullopt},
        {"binary", platform::REG_TYPE_BINARY, utf16le("x"), std::nullopt},
    };
    // Every value is written before any is read, so each read finds its value among all the
    // others.
    for (const auto& c : cases) {
        ASSERT_TRUE(platform::reg_set_value(key, c.name, c.type, c.data));
    }
    for (const auto& c : cases) EXPECT_EQ(read_reg_text(key, c.name), c.text) << c.name;
    // A value that does not exist also gives nullopt.
    EXPECT_EQ(read_reg_text(key, "absent"), std::nullopt);
}

TEST(TrimQuotes, BlanksThenQuotesGoFromBothEnds) {
    // Blanks are the Unicode White_Space characters, among them no-break space, em space,
    // ideographic space, the paragraph separator and NEL. Once they are trimmed, every quote at
    // either end goes and everything inside stays, blanks included: a quote, two spaces and a
    // quote gives two spaces, and three quotes, x and two quotes gives x.
    const std::pair<std::string, std::string> cases[] = {
        {R"(  "C:\Program Files\Vintrela"  )", R"(C:\Program Files\Vintrela)"},
        {"\"\"\"x\"\"", "x"},
        {"\" inside stays \"", " inside stays "},
        {"\t\r\n\u00A0\u2003\u3000\"x\"\u2029\u0085 ", "x"},
        {"\"  \"", "  "},
        {"\"", ""},
        {"", ""},
        {" \" x \" ", " x "},
        {"a\"b", "a\"b"},
        // Zero-width space is no White_Space; a blank behind a quote stops the quotes' removal.
        {"\u200Bx", "\u200Bx"},
        {"\"x\" \"", "x\" "},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(trim_quotes(in), out) << in;
}

// product() makes a folder holding the program's executable, which is what the lookups accept as
// an installation.
struct Lookup : ::testing::Test {
    test::StandIn machine;
    fs::path product(const std::string& name) {
        const fs::path dir = machine.root() / name;
        make_file(dir / "Vintrela.exe", 1);
        return dir;
    }
};

TEST_F(Lookup, InstallLocationEmptyFallsBackToTheUninstallCommandsFolder) {
    const fs::path dir = product("Apps/Vintrela");
    auto key = entry_key(RegView::wow64_64);
    put(key, "DisplayVersion", "0.6.0");
    put(key, "InstallLocation", "");
    // InstallLocation is empty, so the folder must come from the quoted uninstaller path, with the
    // quotes and the file name taken off.
    put(key, "UninstallString", fill("\"{}\"", {(dir / "uninstall.exe").string()}));
    auto found = read_uninstall_entry();
    ASSERT_TRUE(found);
    EXPECT_EQ(found->dir, dir);
    EXPECT_EQ(found->version, "0.6.0");
}

TEST_F(Lookup, ARelativeRegisteredFolderIsPassedOver) {
    // It names a place relative to whichever folder the uninstall runs in, never the installed
    // one; the lookup goes on to the default folder.
    const fs::path work = machine.root() / "work";
    // The program really exists under work, so the relative path would resolve if the lookup used
    // it.
    make_file(work / "Vintrela" / "Vintrela.exe", 1);
    auto key = entry_key(RegView::wow64_64);
    put(key, "InstallLocation", "./Vintrela");
    const fs::path cwd = fs::current_path();
    // All the lookups run before the working folder is restored, and only EXPECTs follow, so the
    // test leaves the working folder as it found it.
    fs::current_path(work);
    const auto found = read_uninstall_entry();
    const auto installation = find_installation(State{});
    put(key, "InstallLocation", "");
    // A relative uninstaller path must be passed over in the same way as a relative
    // InstallLocation.
    put(key, "UninstallString", "\"Vintrela/uninstall.exe\"");
    const auto by_command = read_uninstall_entry();
    fs::current_path(cwd);
    EXPECT_EQ(found, std::nullopt);
    EXPECT_EQ(installation, std::nullopt);
    EXPECT_EQ(by_command, std::nullopt);
}

TEST_F(Lookup, InstallLocationWithBlanksAndQuotesIsUsedWithoutThem) {
    const fs::path dir = product("Vintrela");
    auto key = entry_key(RegView::wow64_64);
    // Blanks are trimmed first and then quotes, as in trim_quotes.
    put(key, "InstallLocation", " \t\"" + dir.string() + "\" ");
    auto found = read_uninstall_entry();
    ASSERT_TRUE(found);
    EXPECT_EQ(found->dir, dir);
    // No "DisplayVersion": found all the same, without a version.
    EXPECT_EQ(found->version, "");
}

TEST_F(Lookup, AStale64BitEntryGivesWayToAValid32BitOne) {
    const fs::path dir = product("x86/Vintrela");
    {
        // The 64-bit entry names a folder that was never made, so the 32-bit entry's folder and
        // version must win despite the older version.
        auto stale = entry_key(RegView::wow64_64);
        put(stale, "InstallLocation", (machine.root() / "gone").string());
        put(stale, "DisplayVersion", "0.6.54");
        auto old = entry_key(RegView::wow64_32);
        put(old, "InstallLocation", dir.string());
        put(old, "DisplayVersion", "0.3.0");
    }
    auto found = read_uninstall_entry();
    ASSERT_TRUE(found);
    EXPECT_EQ(found->dir, dir);
    EXPECT_EQ(found->version, "0.3.0");
}

TEST_F(Lookup, AnInstallLocationOfAnotherTypeCountsAsMissing) {
    const fs::path dir = product("Vintrela");
    auto key = entry_key(RegView::wow64_64);
    // A DWORD InstallLocation is ignored, so the lookup falls back to UninstallString, which here
    // is an unquoted path.
    ASSERT_TRUE(platform::reg_set_value(key, "InstallLocation", platform::REG_TYPE_DWORD,
                                        Bytes{1, 0, 0, 0}));
    put(key, "UninstallString", (dir / "uninstall.exe").string());
    auto found = read_uninstall_entry();
    ASSERT_TRUE(found);
    EXPECT_EQ(found->dir, dir);
}

TEST_F(Lookup, WithoutAnEntryTheDefaultFolderCountsWithoutAVersion) {
    // The default folder lies under ProgramW6432. Before product() creates it, nothing is found at
    // all.
    machine.set_env("ProgramW6432", (machine.root() / "PF64").string());
    EXPECT_EQ(read_uninstall_entry(), std::nullopt);
    const fs::path dir = product("PF64/Vintrela");
    auto found = read_uninstall_entry();
    ASSERT_TRUE(found);
    EXPECT_EQ(found->dir, dir);
    EXPECT_EQ(found->version, "");
}

TEST_F(Lookup, AnEntryWithoutTheProgramFindsNothing) {
    const fs::path dir = machine.root() / "Empty";
    // The folder holds only the uninstaller. Without the executable the registered folder does not
    // count, and nothing else is found.
    make_file(dir / "uninstall.exe", 1);
    auto key = entry_key(RegView::wow64_64);
    put(key, "InstallLocation", dir.string());
    EXPECT_EQ(read_uninstall_entry(), std::nullopt);
    EXPECT_EQ(find_installation(State{}), std::nullopt);
}

TEST_F(Lookup, FindInstallationKeepsAGivenFolder) {
    const fs::path registered = product("Registered");
    auto key = entry_key(RegView::wow64_64);
    // With no folder in State, find_installation takes the registered one.
    put(key, "InstallLocation", registered.string());
    EXPECT_EQ(find_installation(State{}), registered);

    const fs::path only_uninstaller = machine.root() / "Half";
    make_file(only_uninstaller / "uninstall.exe", 1);
    State given;
    given.dir = only_uninstaller;
    // A folder given in State is kept when it holds only the uninstaller, but a given folder that
    // holds neither file gives nullopt.
    EXPECT_EQ(find_installation(given), only_uninstaller);

    given.dir = machine.root() / "Nothing here";
    fs::create_directories(*given.dir);
    EXPECT_EQ(find_installation(given), std::nullopt);
}

TEST_F(Lookup, DotsInARegisteredOrGivenFolderAreResolvedByTheText) {
    // An entry left with "none/.." in it, once "none" has gone, and a folder given so: both
    // name the installation as Windows reads them.
    const fs::path dir = product("Apps/Vintrela");
    // "none" is never created, so this path reaches Apps only when none/.. is removed from the
    // text; the file system could not resolve it.
    const fs::path dotted = machine.root() / "none" / ".." / "Apps" / "Vintrela";
    const std::pair<const char*, fs::path> entries[] = {
        {"InstallLocation", dotted}, {"UninstallString", dotted / "uninstall.exe"}};
    for (const auto& [value, text] : entries) {
        SCOPED_TRACE(value);
        auto key = entry_key(RegView::wow64_64);
        put(key, "InstallLocation", "");
        put(key, value, text.string());
        auto found = read_uninstall_entry();
        ASSERT_TRUE(found);
        // Compared as text, so the result must be exactly the folder without any dot parts.
        EXPECT_EQ(found->dir.native(), dir.native());
        EXPECT_EQ(find_installation(State{}).value_or("").native(), dir.native());
    }
    State given;
    given.dir = machine.root() / "none" / ".." / "Apps" / "." / "Vintrela";
    EXPECT_EQ(find_installation(given).value_or("").native(), dir.native());
    // Confirms that "none" was never created along the way.
    EXPECT_FALSE(fs::exists(machine.root() / "none"));
}

TEST(DirSize, CountsFilesAndTheLinksOwnSizesWithoutFollowingLinks) {
    test::StandIn machine;
    const fs::path root = machine.root() / "Vintrela";
    make_file(root / "a", 100);
    make_file(root / "sub" / "b", 10);
    make_file(machine.root() / "outside" / "c", 1000);
    // Every link, to a folder, a file or nothing, counts its own size (its target's text).
    std::uint64_t links = 0;
    // Each link adds the length of its target's text, which is a symlink's own size.
    auto link = [&](const fs::path& target, const fs::path& at) {
        fs::create_symlink(target, at);
        links += target.string().size();
    };
    link(machine.root() / "outside", root / "to-outside");
    link(root, root / "sub" / "back-to-root");
    // The relative targets ".." and "." count two and one characters.
    link("..", root / "sub" / "parent");
    link(".", root / "self");
    link(root / "a", root / "link-to-a");
    link(machine.root() / "missing", root / "dangling");

    // File a gives 100 and b gives 10, plus every link's own size. File c lies outside and is not
    // counted, although one link reaches it.
    EXPECT_EQ(dir_size(root), 100u + 10u + links);
    // A folder that does not exist gives 0.
    EXPECT_EQ(dir_size(machine.root() / "no such folder"), 0u);
    // The folder given may itself be reached through a link.
    fs::create_directory_symlink(root, machine.root() / "linked");
    EXPECT_EQ(dir_size(machine.root() / "linked"), 100u + 10u + links);
}

TEST(DirSize, LinksToFoldersCannotMultiplyTheWork) {
    // Each level links twice to the next: followed, the walk would visit 2^40 folders. A link
    // into /sys would walk the kernel's tree.
    test::StandIn machine;
    const fs::path root = machine.root() / "Vintrela";
    std::uint64_t expected = 0;
    fs::path level = root;
    // Level i holds n/f of 1 byte and the links x and y to n. Each link counts the full length of
    // n's path.
    for (int i = 0; i < 40; ++i) {
        const fs::path next = level / "n";
        make_file(next / "f", 1);
        expected += 1;
        for (const char* name : {"x", "y"}) {
            fs::create_directory_symlink(next, level / name);
            expected += next.string().size();
        }
        level = next;
    }
    fs::create_directory_symlink("/sys", root / "sys");
    // "/sys" is four characters, which is that link's own size.
    expected += 4;
    EXPECT_EQ(dir_size(root), expected);
}

}  // namespace
}  // namespace vintrela
