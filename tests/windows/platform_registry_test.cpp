/*
 * Tests the registry wrappers against the live registry: values keep their exact type and bytes,
 * the 32-bit and 64-bit views are separate keys, missing keys and values report not_found, and the
 * two delete calls differ on subkeys. Each test works under a key whose name holds the process id,
 * and TestKey deletes that whole tree in both views when the test ends, so a test that fails
 * midway still leaves nothing behind. Tests that need HKEY_LOCAL_MACHINE are skipped unless
 * machine_writable succeeds; the others use the current user's hive.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "platform/windows/wide.h"

namespace vintrela {
namespace {
using platform::Hive;
using platform::RegView;
using Bytes = std::vector<std::uint8_t>;

// A key of the test's own under Software, removed from both views with everything in it.
class TestKey {
  public:
    // For process id 1234 the key is Software\Vintrela-Test-1234. Copying is deleted so that the
    // cleanup runs once.
    explicit TestKey(Hive hive)
        : hive_(hive), path_("Software\\Vintrela-Test-" + std::to_string(GetCurrentProcessId())) {}
    // Results are ignored: a test may have used only one view, or none, and the delete then just
    // reports not found.
    ~TestKey() {
        for (RegView view : {RegView::wow64_64, RegView::wow64_32})
            (void)platform::reg_delete_tree(hive_, path_, view);
    }
    TestKey(const TestKey&) = delete;
    TestKey& operator=(const TestKey&) = delete;
    const std::string& path() const { return path_; }
    // sub("a\\b") gives path() + "\\a\\b", a key below the test's own key.
    std::string sub(std::string_view rest) const { return path_ + "\\" + std::string(rest); }

  private:
    Hive hive_;
    std::string path_;
};

// Builds registry string data as UTF-16 little-endian with a terminating zero unit: u"ab" gives
// {'a', 0, 'b', 0, 0, 0}.
Bytes utf16z(std::u16string_view s) {
    Bytes out;
    for (char16_t c : s) {
        out.push_back(static_cast<std::uint8_t>(c));
        out.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    out.insert(out.end(), {0, 0});
    return out;
}

// HKEY_LOCAL_MACHINE needs an administrator; the tests that use it say so when it is missing.
bool machine_writable() {
    // Creating the existing Software key needs write access to the hive, so success is taken as
    // HKEY_LOCAL_MACHINE being writable.
    auto key = platform::reg_create_key(Hive::local_machine, "Software", RegView::wow64_64);
    return key.has_value();
}

TEST(WinRegistry, EveryValueTypeKeepsItsExactBytesInBothViews) {
    if (!machine_writable()) GTEST_SKIP() << "HKEY_LOCAL_MACHINE is not writable here";
    TestKey test(Hive::local_machine);
    struct Case {
        const char* name;
        std::uint32_t type;
        Bytes data;
    };
    // The cases cover an empty binary value, a multi-string with its double terminator, type 11,
    // which has no constant here, and the empty name, which is the key's default value.
    const Case cases[] = {
        {"DisplayName", platform::REG_TYPE_SZ, utf16z(u"Vintrela ✓ Программа")},
        {"Path", platform::REG_TYPE_EXPAND_SZ, utf16z(u"%ProgramFiles%\\Vintrela")},
        {"Blob", platform::REG_TYPE_BINARY, {0x00, 0xFF, 0x10, 0x80, 0x00}},
        {"Empty", platform::REG_TYPE_BINARY, {}},
        {"EstimatedSize", platform::REG_TYPE_DWORD, {0x34, 0x12, 0x00, 0x80}},
        {"List", platform::REG_TYPE_MULTI_SZ, {'a', 0, 0, 0, 'b', 0, 0, 0, 0, 0}},
        {"Quad", 11, {1, 2, 3, 4, 5, 6, 7, 8}},  // REG_QWORD: any type is kept as it is
        {"", platform::REG_TYPE_SZ, utf16z(u"default value")},
    };
    // Both views are written and read the same way, so a wrapper that changes bytes or type in
    // either view fails.
    for (RegView view : {RegView::wow64_64, RegView::wow64_32}) {
        auto key = platform::reg_create_key(Hive::local_machine, test.path(), view);
        ASSERT_TRUE(key) << key.error().text;
        for (const auto& c : cases)
            ASSERT_TRUE(platform::reg_set_value(*key, c.name, c.type, c.data)) << c.name;
        auto read = platform::reg_open_key(Hive::local_machine, test.path(), view);
        ASSERT_TRUE(read);
        for (const auto& c : cases) {
            const auto v = platform::reg_query_value(*read, c.name);
            ASSERT_TRUE(v) << c.name << ": " << v.error().text;
            EXPECT_EQ(v->type, c.type) << c.name;
            EXPECT_EQ(v->data, c.data) << c.name;
        }
        const auto all = platform::reg_enum_values(*read);
        ASSERT_TRUE(all);
        // The count must equal the number of cases exactly, so enumeration can neither drop a
        // value nor add an extra one.
        ASSERT_EQ(all->size(), std::size(cases));
        for (const auto& c : cases) {
            const auto it = std::find_if(all->begin(), all->end(),
                                         [&](const auto& nv) { return nv.first == c.name; });
            ASSERT_NE(it, all->end()) << c.name;
            EXPECT_EQ(it->second.type, c.type);
            EXPECT_EQ(it->second.data, c.data);
        }
    }
}

TEST(WinRegistry, TheThirtyTwoBitViewLandsUnderWow6432Node) {
    if (!machine_writable()) GTEST_SKIP() << "HKEY_LOCAL_MACHINE is not writable here";
    TestKey test(Hive::local_machine);
    // The path where a 32-bit view key is stored when seen from the 64-bit side; the test relies
    // on default_view being that 64-bit view.
    const std::string node =
        "Software\\WOW6432Node\\Vintrela-Test-" + std::to_string(GetCurrentProcessId());
    {
        auto key = platform::reg_create_key(Hive::local_machine, test.path(), RegView::wow64_32);
        ASSERT_TRUE(key);
        ASSERT_TRUE(platform::reg_set_value(*key, "pv", platform::REG_TYPE_SZ, utf16z(u"32")));
    }
    // Seen from the 64-bit view, the key lives under the node, and not at its own path.
    auto in_node = platform::reg_open_key(Hive::local_machine, node, RegView::default_view);
    ASSERT_TRUE(in_node) << in_node.error().text;
    EXPECT_EQ(platform::reg_query_value(*in_node, "pv")->data, utf16z(u"32"));
    auto at_path = platform::reg_open_key(Hive::local_machine, test.path(), RegView::wow64_64);
    ASSERT_FALSE(at_path);
    EXPECT_TRUE(at_path.error().not_found);

    // Deleting in one view leaves the other's key alone.
    ASSERT_TRUE(platform::reg_create_key(Hive::local_machine, test.path(), RegView::wow64_64));
    EXPECT_TRUE(platform::reg_delete_key(Hive::local_machine, test.path(), RegView::wow64_32));
    EXPECT_FALSE(platform::reg_open_key(Hive::local_machine, node, RegView::default_view));
    EXPECT_TRUE(platform::reg_open_key(Hive::local_machine, test.path(), RegView::wow64_64));
}

TEST(WinRegistry, MissingKeysAndValuesAreNotFound) {
    // Nothing here is written before the lookups fail, so not_found has to come from the registry
    // itself, with code 2 and the text ending "(os error 2)".
    TestKey test(Hive::current_user);
    auto missing =
        platform::reg_open_key(Hive::current_user, test.sub("none"), RegView::default_view);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(missing.error().not_found);
    EXPECT_TRUE(missing.error().text.ends_with("(os error 2)")) << missing.error().text;

    auto key = platform::reg_create_key(Hive::current_user, test.path(), RegView::default_view);
    ASSERT_TRUE(key);
    const auto value = platform::reg_query_value(*key, "absent");
    ASSERT_FALSE(value);
    EXPECT_TRUE(value.error().not_found);
    // Deleting a missing key reports not_found from both reg_delete_key and reg_delete_tree, as
    // opening one does.
    const auto del =
        platform::reg_delete_key(Hive::current_user, test.sub("none"), RegView::default_view);
    ASSERT_FALSE(del);
    EXPECT_TRUE(del.error().not_found);
    const auto tree =
        platform::reg_delete_tree(Hive::current_user, test.sub("none"), RegView::default_view);
    ASSERT_FALSE(tree);
    EXPECT_TRUE(tree.error().not_found);
}

TEST(WinRegistry, NamesIgnoreLetterCaseAndKeepTheirSpelling) {
    TestKey test(Hive::current_user);
    auto key = platform::reg_create_key(Hive::current_user, test.sub("MixedCase\\Inner"),
                                        RegView::default_view);
    ASSERT_TRUE(key);
    ASSERT_TRUE(
        platform::reg_set_value(*key, "DisplayVersion", platform::REG_TYPE_SZ, utf16z(u"1")));
    // The second name differs from the first only in letter case, so it writes the same value:
    // afterwards there is one value, spelled as first written but with the new DWORD type.
    ASSERT_TRUE(platform::reg_set_value(*key, "DISPLAYVERSION", platform::REG_TYPE_DWORD,
                                        Bytes{2, 0, 0, 0}));
    // The key is opened by a path in different letter case; the subkey list still shows
    // "MixedCase" as it was created.
    auto read = platform::reg_open_key(Hive::current_user, test.sub("mixedcase\\INNER"),
                                       RegView::default_view);
    ASSERT_TRUE(read);
    const auto values = platform::reg_enum_values(*read);
    ASSERT_TRUE(values);
    ASSERT_EQ(values->size(), 1u);
    EXPECT_EQ((*values)[0].first, "DisplayVersion");
    EXPECT_EQ((*values)[0].second.type, platform::REG_TYPE_DWORD);
    auto parent = platform::reg_open_key(Hive::current_user, test.path(), RegView::default_view);
    EXPECT_EQ(platform::reg_enum_subkeys(*parent), std::vector<std::string>{"MixedCase"});
}

TEST(WinRegistry, DeleteKeyRefusesSubkeysDeleteTreeTakesEverything) {
    TestKey test(Hive::current_user);
    ASSERT_TRUE(platform::reg_create_key(Hive::current_user, test.sub("quorbel\\Vintrela\\Deep"),
                                         RegView::default_view));
    // reg_delete_key fails with ERROR_ACCESS_DENIED (5) while the key has subkeys, and the whole
    // tree stays in place.
    const auto refused =
        platform::reg_delete_key(Hive::current_user, test.sub("quorbel"), RegView::default_view);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, ERROR_ACCESS_DENIED) << refused.error().text;
    EXPECT_TRUE(platform::reg_open_key(Hive::current_user, test.sub("quorbel\\Vintrela\\Deep"),
                                       RegView::default_view));

    // reg_delete_tree takes the named key and everything below it, leaving quorbel.
    EXPECT_TRUE(platform::reg_delete_tree(Hive::current_user, test.sub("quorbel\\Vintrela"),
                                          RegView::default_view));
    EXPECT_FALSE(platform::reg_open_key(Hive::current_user, test.sub("quorbel\\Vintrela"),
                                        RegView::default_view));
    // Values do not stop the removal of a key without subkeys.
    {
        auto maker = platform::reg_create_key(Hive::current_user, test.sub("quorbel"),
                                              RegView::default_view);
        ASSERT_TRUE(
            platform::reg_set_value(*maker, "left", platform::REG_TYPE_DWORD, Bytes{1, 0, 0, 0}));
    }
    EXPECT_TRUE(
        platform::reg_delete_key(Hive::current_user, test.sub("quorbel"), RegView::default_view));
    EXPECT_FALSE(
        platform::reg_open_key(Hive::current_user, test.sub("quorbel"), RegView::default_view));
}

TEST(WinRegistry, DeleteTreeInAViewTakesOnlyThatViewsKey) {
    if (!machine_writable()) GTEST_SKIP() << "HKEY_LOCAL_MACHINE is not writable here";
    TestKey test(Hive::local_machine);
    // a\b is created in both views, so a delete in one view can be checked against the other.
    for (RegView view : {RegView::wow64_64, RegView::wow64_32})
        ASSERT_TRUE(platform::reg_create_key(Hive::local_machine, test.sub("a\\b"), view));
    EXPECT_TRUE(platform::reg_delete_tree(Hive::local_machine, test.sub("a"), RegView::wow64_32));
    EXPECT_FALSE(platform::reg_open_key(Hive::local_machine, test.sub("a"), RegView::wow64_32));
    EXPECT_TRUE(platform::reg_open_key(Hive::local_machine, test.sub("a\\b"), RegView::wow64_64));
}

TEST(WinRegistry, AKeyOpenedForReadingTakesNoValues) {
    TestKey test(Hive::current_user);
    ASSERT_TRUE(platform::reg_create_key(Hive::current_user, test.path(), RegView::default_view));
    auto read = platform::reg_open_key(Hive::current_user, test.path(), RegView::default_view);
    ASSERT_TRUE(read);
    // A key from reg_open_key takes no writes: the set fails with code 5, and not_found stays
    // false because the key exists.
    const auto refused =
        platform::reg_set_value(*read, "x", platform::REG_TYPE_DWORD, Bytes{1, 0, 0, 0});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, ERROR_ACCESS_DENIED);
    EXPECT_FALSE(refused.error().not_found);
}

TEST(WinRegistry, LongValuesAndManyEntriesComeBackWhole) {
    TestKey test(Hive::current_user);
    auto key = platform::reg_create_key(Hive::current_user, test.path(), RegView::default_view);
    ASSERT_TRUE(key);
    Bytes big(100'000);
    // i * 31 is cut down to its low byte, so the 100,000 bytes differ from place to place.
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 31);
    ASSERT_TRUE(platform::reg_set_value(*key, "big", platform::REG_TYPE_BINARY, big));
    std::vector<std::string> subkeys;
    for (int i = 0; i < 40; ++i) {
        // 40 names with a Cyrillic suffix check that long listings and non-ASCII names come back
        // whole.
        subkeys.push_back("sub-" + std::to_string(i) + "-ключ");
        ASSERT_TRUE(platform::reg_create_key(Hive::current_user, test.sub(subkeys.back()),
                                             RegView::default_view));
    }
    EXPECT_EQ(platform::reg_query_value(*key, "big")->data, big);
    auto listed = platform::reg_enum_subkeys(*key);
    ASSERT_TRUE(listed);
    // Both lists are sorted before they are compared, because the test does not depend on
    // enumeration order.
    std::sort(listed->begin(), listed->end());
    std::sort(subkeys.begin(), subkeys.end());
    EXPECT_EQ(*listed, subkeys);
}

}  // namespace
}  // namespace vintrela
