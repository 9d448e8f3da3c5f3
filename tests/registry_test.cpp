/*
 * Tests the registry emulation in platform/registry: a JSON store file kept under a fresh
 * test::StandIn root. The small helpers wrap the create, set, open and enumerate calls and turn
 * failures into non-fatal expectations. The tests check that values keep their bytes, types and
 * order, that names fold only A-Z, that the 32-bit view of machine Software is redirected, and
 * which delete calls are refused. They also check that error codes match the system's own texts
 * and that a missing store is seeded with a runtime key. Damaged, too deeply nested or locked
 * stores must fail with a text that names the file. Forked writers and killed writers must leave
 * the store whole.
 */
#include "platform/registry.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <thread>

#include "base/product.h"
#include "base/text.h"
#include "platform/posix/host_seams.h"
#include "support/registry_view.h"
#include "support/stand_in.h"

namespace vintrela {
namespace {
namespace fs = std::filesystem;
using platform::Hive;
using platform::RegView;
using Bytes = std::vector<std::uint8_t>;

// The runtime key that a fresh store already holds, spelled under WOW6432Node, which is why the
// 32-bit view later reaches it through plain Software.
const std::string kRuntimeKey =
    "SOFTWARE\\WOW6432Node\\Microsoft\\EdgeUpdate\\Clients\\" + std::string(WEBVIEW2_RUNTIME_GUID);

// String data laid out by test::sz_bytes, so that it compares equal to the bytes that the store
// returns for string values.
Bytes utf16le(std::string_view text) {
    return test::sz_bytes(std::string(text));
}

// On failure this records a non-fatal failure and returns an empty RegKey, so the test runs on and
// reports every later mismatch.
platform::RegKey create(Hive hive, std::string_view path, RegView view = RegView::default_view) {
    auto key = platform::reg_create_key(hive, path, view);
    EXPECT_TRUE(key) << (key ? "" : key.error().text);
    return key ? std::move(*key) : platform::RegKey{};
}

void set(const platform::RegKey& key, std::string_view name, std::uint32_t type,
         const Bytes& data) {
    auto done = platform::reg_set_value(key, name, type, data);
    EXPECT_TRUE(done) << done.error().text;
}

// Any error at all, not only not_found, counts as the key being absent.
bool key_exists(Hive hive, std::string_view path, RegView view = RegView::default_view) {
    return platform::reg_open_key(hive, path, view).has_value();
}

// A missing key gives an empty list. The order is the one reg_enum_values returns, which the tests
// expect to be creation order.
std::vector<std::string> value_names(Hive hive, std::string_view path) {
    auto key = platform::reg_open_key(hive, path, RegView::default_view);
    if (!key) return {};
    auto values = platform::reg_enum_values(*key);
    EXPECT_TRUE(values) << values.error().text;
    std::vector<std::string> names;
    if (values) {
        for (const auto& [name, value] : *values) names.push_back(name);
    }
    return names;
}

// The one place where the tests expect the store file; damage, locking and link tests all work on
// it or its folder.
fs::path store_file(const test::StandIn& machine) {
    return machine.root() / "registry" / "store.json";
}

// Round-trips every kind of value: strings, a multi-string, a DWORD, all 256 byte values, empty
// data, the unnamed default value and a type number that no constant names.
TEST(Registry, ValuesKeepTheirTypeAndExactBytes) {
    test::StandIn machine;
    Bytes every_byte;
    for (int b = 0; b < 256; ++b) every_byte.push_back(static_cast<std::uint8_t>(b));
    const struct {
        std::string name;
        std::uint32_t type;
        Bytes data;
    } cases[] = {
        {"Text", platform::REG_TYPE_SZ, utf16le("Vintrela — ünïcödé 😀")},
        {"Expand", platform::REG_TYPE_EXPAND_SZ, utf16le("%ProgramFiles%\\Vintrela")},
        {"Multi", platform::REG_TYPE_MULTI_SZ, {'a', 0, 0, 0, 'b', 0, 0, 0, 0, 0}},
        {"Number", platform::REG_TYPE_DWORD, {0x78, 0x56, 0x34, 0x12}},
        {"Binary", platform::REG_TYPE_BINARY, every_byte},
        {"Empty", platform::REG_TYPE_BINARY, {}},
        {"", platform::REG_TYPE_SZ, utf16le("the default value")},
        {"Odd type", 0xFFFFFFFFu, {1, 2, 3}},
    };
    {
        // The inner block ends the writing handle before a separate handle reads the values back.
        auto key = create(Hive::local_machine, "Software\\quorbel\\Vintrela");
        for (const auto& c : cases) set(key, c.name, c.type, c.data);
    }
    // A fresh handle reads what was saved, in the order of creation.
    auto key = platform::reg_open_key(Hive::local_machine, "Software\\quorbel\\Vintrela",
                                      RegView::default_view);
    ASSERT_TRUE(key);
    for (const auto& c : cases) {
        auto value = platform::reg_query_value(*key, c.name);
        ASSERT_TRUE(value) << c.name;
        EXPECT_EQ(value->type, c.type) << c.name;
        EXPECT_EQ(value->data, c.data) << c.name;
    }
    auto all = platform::reg_enum_values(*key);
    ASSERT_TRUE(all);
    // The count must match exactly, so the store holds nothing beyond what was set here.
    ASSERT_EQ(all->size(), std::size(cases));
    for (std::size_t i = 0; i < all->size(); ++i) {
        EXPECT_EQ((*all)[i].first, cases[i].name);
        EXPECT_EQ((*all)[i].second.data, cases[i].data);
    }
}

// Setting "a" again with a new type after "b" exists must not move "a" behind "b" in enumeration.
TEST(Registry, RewritingAValueKeepsItsPlaceAndChangesItsType) {
    test::StandIn machine;
    auto key = create(Hive::current_user, "Software\\quorbel");
    set(key, "a", platform::REG_TYPE_SZ, utf16le("1"));
    set(key, "b", platform::REG_TYPE_SZ, utf16le("2"));
    set(key, "a", platform::REG_TYPE_DWORD, {1, 0, 0, 0});
    EXPECT_EQ(value_names(Hive::current_user, "Software\\quorbel"),
              (std::vector<std::string>{"a", "b"}));
    auto a = platform::reg_query_value(key, "a");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->type, platform::REG_TYPE_DWORD);
    EXPECT_EQ(a->data, (Bytes{1, 0, 0, 0}));
}

// Keys and values created under one spelling are found under any A-Z case, and enumeration shows
// the first spelling, not the later one.
TEST(Registry, NamesCompareWithoutLetterCaseAndKeepTheirSpelling) {
    test::StandIn machine;
    {
        auto key = create(Hive::local_machine, "Software\\Quorbel\\MixedCase");
        set(key, "DisplayName", platform::REG_TYPE_SZ, utf16le("one"));
    }
    // Creating again under another spelling opens the same key.
    auto again = create(Hive::local_machine, "SOFTWARE\\QUORBEL\\mixedcase");
    set(again, "DISPLAYNAME", platform::REG_TYPE_SZ, utf16le("two"));

    auto software = platform::reg_open_key(Hive::local_machine, "software", RegView::default_view);
    ASSERT_TRUE(software);
    auto subkeys = platform::reg_enum_subkeys(*software);
    ASSERT_TRUE(subkeys);
    // The fresh store's runtime key already made "SOFTWARE".
    EXPECT_EQ(*subkeys, (std::vector<std::string>{"WOW6432Node", "Quorbel"}));

    auto key = platform::reg_open_key(Hive::local_machine, "software\\quorbel\\MIXEDCASE",
                                      RegView::default_view);
    ASSERT_TRUE(key);
    auto sub = platform::reg_enum_subkeys(
        *platform::reg_open_key(Hive::local_machine, "Software\\quorbel", RegView::default_view));
    ASSERT_TRUE(sub);
    // The second create used "mixedcase" but did not rename the key.
    EXPECT_EQ(*sub, std::vector<std::string>{"MixedCase"});
    EXPECT_EQ(value_names(Hive::local_machine, "Software\\Quorbel\\MixedCase"),
              std::vector<std::string>{"DisplayName"});
    auto value = platform::reg_query_value(*key, "displayname");
    ASSERT_TRUE(value);
    EXPECT_EQ(value->data, utf16le("two"));

    // Only A-Z are folded: Cyrillic letters in another case are another name.
    set(again, "Ключ", platform::REG_TYPE_SZ, utf16le("x"));
    EXPECT_FALSE(platform::reg_query_value(*key, "КЛЮЧ"));
    EXPECT_TRUE(platform::reg_query_value(*key, "Ключ"));
}

// With the wow64_32 view, HKEY_LOCAL_MACHINE\Software\X maps to Software\WOW6432Node\X. The
// default and wow64_64 views leave the path as written.
TEST(Registry, ThirtyTwoBitViewOfSoftwareIsTheWow6432Node) {
    test::StandIn machine;
    {
        auto key = create(Hive::local_machine, "Software\\quorbel\\Vintrela", RegView::wow64_32);
        set(key, "v", platform::REG_TYPE_SZ, utf16le("32"));
    }
    EXPECT_TRUE(key_exists(Hive::local_machine, "Software\\WOW6432Node\\quorbel\\Vintrela"));
    EXPECT_TRUE(key_exists(Hive::local_machine, "Software\\WOW6432Node\\quorbel\\Vintrela",
                           RegView::wow64_64));
    EXPECT_FALSE(key_exists(Hive::local_machine, "Software\\quorbel\\Vintrela"));
    EXPECT_FALSE(key_exists(Hive::local_machine, "Software\\quorbel\\Vintrela", RegView::wow64_64));
    EXPECT_TRUE(key_exists(Hive::local_machine, "Software\\quorbel\\Vintrela", RegView::wow64_32));
    // A path that names the node already is not redirected twice.
    EXPECT_TRUE(key_exists(Hive::local_machine, "SOFTWARE\\wow6432node\\quorbel\\Vintrela",
                           RegView::wow64_32));

    // The 64-bit view is the default one.
    create(Hive::local_machine, "Software\\quorbel\\Only64", RegView::wow64_64);
    EXPECT_TRUE(key_exists(Hive::local_machine, "Software\\quorbel\\Only64"));
    EXPECT_FALSE(key_exists(Hive::local_machine, "Software\\quorbel\\Only64", RegView::wow64_32));

    // Only HKEY_LOCAL_MACHINE's Software is redirected.
    create(Hive::current_user, "Software\\quorbel", RegView::wow64_32);
    EXPECT_TRUE(key_exists(Hive::current_user, "Software\\quorbel"));
    EXPECT_FALSE(key_exists(Hive::current_user, "Software\\WOW6432Node\\quorbel"));
    create(Hive::local_machine, "System\\Thing", RegView::wow64_32);
    EXPECT_TRUE(key_exists(Hive::local_machine, "System\\Thing"));

    // Deleting in the 32-bit view leaves the 64-bit key alone, and the other way round.
    create(Hive::local_machine, "Software\\quorbel\\Vintrela", RegView::wow64_64);
    // Deleting in the 32-bit view removes only the WOW6432Node copy that this test made first.
    EXPECT_TRUE(platform::reg_delete_key(Hive::local_machine, "Software\\quorbel\\Vintrela",
                                         RegView::wow64_32));
    EXPECT_FALSE(key_exists(Hive::local_machine, "Software\\quorbel\\Vintrela", RegView::wow64_32));
    EXPECT_TRUE(key_exists(Hive::local_machine, "Software\\quorbel\\Vintrela", RegView::wow64_64));
}

// reg_delete_key refuses a key that has subkeys, with EACCES rather than not_found.
// reg_delete_tree takes a key and everything below it, and matches the path without regard to
// case.
TEST(Registry, DeleteKeyRefusesSubkeysDeleteTreeTakesEverything) {
    test::StandIn machine;
    {
        auto key = create(Hive::local_machine, "Software\\quorbel");
        set(key, "kept until the end", platform::REG_TYPE_SZ, utf16le("x"));
    }
    create(Hive::local_machine, "Software\\quorbel\\Vintrela\\Deep\\Deeper");
    create(Hive::local_machine, "Software\\quorbel\\Other");

    auto refused =
        platform::reg_delete_key(Hive::local_machine, "Software\\quorbel", RegView::default_view);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, EACCES);
    EXPECT_FALSE(refused.error().not_found);
    EXPECT_TRUE(key_exists(Hive::local_machine, "Software\\quorbel\\Vintrela\\Deep\\Deeper"));

    EXPECT_TRUE(platform::reg_delete_tree(Hive::local_machine, "SOFTWARE\\QUORBEL\\vintrela",
                                          RegView::default_view));
    EXPECT_FALSE(key_exists(Hive::local_machine, "Software\\quorbel\\Vintrela"));
    EXPECT_TRUE(key_exists(Hive::local_machine, "Software\\quorbel\\Other"));

    EXPECT_TRUE(platform::reg_delete_key(Hive::local_machine, "Software\\quorbel\\Other",
                                         RegView::default_view));
    // Values do not stop the removal of a key without subkeys.
    EXPECT_TRUE(
        platform::reg_delete_key(Hive::local_machine, "Software\\quorbel", RegView::default_view));
    EXPECT_FALSE(key_exists(Hive::local_machine, "Software\\quorbel"));

    // The list is built before the loop, so the three calls run in order once each, after the key
    // is already gone.
    for (auto outcome :
         {platform::reg_delete_key(Hive::local_machine, "Software\\quorbel", RegView::default_view),
          platform::reg_delete_tree(Hive::local_machine, "Software\\quorbel",
                                    RegView::default_view),
          platform::reg_delete_key(Hive::current_user, "No\\Such\\Key", RegView::default_view)}) {
        ASSERT_FALSE(outcome);
        EXPECT_TRUE(outcome.error().not_found);
        EXPECT_EQ(outcome.error().code, ENOENT);
    }
}

// Failures carry codes and texts that are the same as platform::os_error_text gives for the
// matching errno.
TEST(Registry, ErrorsLookLikeTheSystemsOwn) {
    test::StandIn machine;
    auto missing =
        platform::reg_open_key(Hive::local_machine, "Software\\Nothing", RegView::default_view);
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().not_found);
    EXPECT_EQ(missing.error().text, platform::os_error_text(ENOENT));

    // A handle from create can take values; the handle from reg_open_key below is the read-only
    // kind.
    auto writable = create(Hive::current_user, "Software\\quorbel");
    auto value = platform::reg_query_value(writable, "absent");
    ASSERT_FALSE(value);
    EXPECT_TRUE(value.error().not_found);

    // A key opened for reading takes no values.
    auto read_only =
        platform::reg_open_key(Hive::current_user, "Software\\quorbel", RegView::default_view);
    ASSERT_TRUE(read_only);
    auto denied =
        platform::reg_set_value(*read_only, "x", platform::REG_TYPE_DWORD, Bytes{0, 0, 0, 0});
    ASSERT_FALSE(denied);
    EXPECT_EQ(denied.error().code, EACCES);

    // A key deleted since it was opened.
    ASSERT_TRUE(
        platform::reg_delete_key(Hive::current_user, "Software\\quorbel", RegView::default_view));
    // The handle outlives its key; a write through it then reports not_found and does not bring
    // the key back.
    auto gone = platform::reg_set_value(writable, "x", platform::REG_TYPE_DWORD, Bytes{0, 0, 0, 0});
    ASSERT_FALSE(gone);
    EXPECT_TRUE(gone.error().not_found);
    EXPECT_FALSE(key_exists(Hive::current_user, "Software\\quorbel"));

    // A leading separator, an empty component between two separators and a trailing separator each
    // make an invalid path.
    for (std::string_view bad : {"\\Software", "Software\\\\quorbel", "Software\\"}) {
        auto err = platform::reg_create_key(Hive::current_user, bad, RegView::default_view);
        ASSERT_FALSE(err) << bad;
        EXPECT_EQ(err.error().code, EINVAL) << bad;
    }
    // A hive cannot be deleted.
    auto hive = platform::reg_delete_key(Hive::current_user, "", RegView::default_view);
    ASSERT_FALSE(hive);
    EXPECT_EQ(hive.error().code, EACCES);
}

// Runs pkg-config for webkit2gtk-4.1, joins all of its output and trims trailing line ends. It
// returns an empty string if the process cannot start.
std::string host_web_engine_version() {
    FILE* p = ::popen("pkg-config --modversion webkit2gtk-4.1", "r");
    if (!p) return {};
    char buf[128] = {};
    std::string out;
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    ::pclose(p);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

// The seeded runtime key's "pv" must equal the host's web engine version as a string value.
TEST(Registry, AMissingStoreIsMadeWithTheHostsWebEngineAsTheRuntime) {
    test::StandIn machine;
    EXPECT_FALSE(fs::exists(machine.root() / "registry"));
    // Even a read makes the store.
    auto key = platform::reg_open_key(Hive::local_machine, kRuntimeKey, RegView::default_view);
    ASSERT_TRUE(key) << key.error().text;
    EXPECT_TRUE(fs::is_regular_file(store_file(machine)));
    auto pv = platform::reg_query_value(*key, "pv");
    ASSERT_TRUE(pv);
    EXPECT_EQ(pv->type, platform::REG_TYPE_SZ);
    const std::string version = host_web_engine_version();
    ASSERT_FALSE(version.empty());
    EXPECT_EQ(pv->data, utf16le(version));
    // The same key through the 32-bit view's own name for it.
    EXPECT_TRUE(key_exists(
        Hive::local_machine,
        "Software\\Microsoft\\EdgeUpdate\\Clients\\" + std::string(WEBVIEW2_RUNTIME_GUID),
        RegView::wow64_32));
    // Seeding touches only HKEY_LOCAL_MACHINE; the current user's hive starts empty.
    EXPECT_FALSE(key_exists(Hive::current_user, "Software"));
}

// Each text is damaged in a different way: it is empty, not JSON, not an object, has the wrong
// format name, lacks a hive, has data that is not hex, has two subkeys whose names differ only in
// case, or has a version this code does not read.
TEST(Registry, ADamagedStoreIsAnErrorAndStaysUntouched) {
    const std::string cases[] = {
        "",
        "{not json",
        "[1, 2, 3]",
        R"({"format": "something else", "version": 1, "hives": {}})",
        R"({"format": "vintrela-registry", "version": 1, "hives": {"HKEY_LOCAL_MACHINE": {"values": [], "subkeys": []}}})",
        R"({"format": "vintrela-registry", "version": 1, "hives": {
              "HKEY_LOCAL_MACHINE": {"values": [{"name": "a", "type": 1, "data": "0g"}], "subkeys": []},
              "HKEY_CURRENT_USER": {"values": [], "subkeys": []}}})",
        R"({"format": "vintrela-registry", "version": 1, "hives": {
              "HKEY_LOCAL_MACHINE": {"values": [], "subkeys": [
                {"name": "A", "values": [], "subkeys": []}, {"name": "a", "values": [], "subkeys": []}]},
              "HKEY_CURRENT_USER": {"values": [], "subkeys": []}}})",
        R"({"format": "vintrela-registry", "version": 2, "hives": {}})",
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(text);
        test::StandIn machine;
        test::write_text(store_file(machine), text);
        const std::string path = store_file(machine).string();

        auto opened =
            platform::reg_open_key(Hive::local_machine, "Software", RegView::default_view);
        ASSERT_FALSE(opened);
        // The text must name the store's path and say either "damaged" or name the unsupported
        // version, and must not look like a missing key.
        EXPECT_NE(opened.error().text.find(path), std::string::npos) << opened.error().text;
        const bool says_why = opened.error().text.find("damaged") != std::string::npos ||
                              opened.error().text.find("version 2") != std::string::npos;
        EXPECT_TRUE(says_why) << opened.error().text;
        EXPECT_FALSE(opened.error().not_found);

        EXPECT_FALSE(platform::reg_create_key(Hive::current_user, "Software\\quorbel",
                                              RegView::default_view));
        EXPECT_FALSE(platform::reg_delete_tree(Hive::local_machine, "", RegView::default_view));
        // Failed reads and writes leave the damaged file exactly as it was, byte for byte.
        EXPECT_EQ(test::read_text(store_file(machine)), text);
    }
}

// Data is stored as lowercase hex in byte order, so {1, 0, 0, 0xAB} appears as "010000ab".
TEST(Registry, TheStoreIsAReadableVersionedFile) {
    test::StandIn machine;
    auto key = create(Hive::current_user, "Software\\quorbel");
    set(key, "n", platform::REG_TYPE_DWORD, {1, 0, 0, 0xAB});
    const std::string text = test::read_text(store_file(machine));
    EXPECT_NE(text.find(R"("format": "vintrela-registry")"), std::string::npos);
    EXPECT_NE(text.find(R"("version": 1)"), std::string::npos);
    EXPECT_NE(text.find(R"("data": "010000ab")"), std::string::npos);
}

// Writes `count` values named "<prefix><i>" into one key, each as its own change.
int write_values(const std::string& prefix, int count) {
    auto key = platform::reg_create_key(Hive::local_machine, "Software\\quorbel\\Shared",
                                        RegView::default_view);
    if (!key) return 1;
    for (int i = 0; i < count; ++i) {
        const auto n = static_cast<std::uint8_t>(i);
        if (!platform::reg_set_value(*key, prefix + std::to_string(i), platform::REG_TYPE_DWORD,
                                     Bytes{n, 0, 0, 0})) {
            return 1;
        }
    }
    return 0;
}

// Two children each write 100 values into one shared key, every value as its own change. A lost
// update would show as fewer than 200 names, or as a name missing from the check below.
TEST(Registry, TwoProcessesWritingAtOnceLoseNoUpdate) {
    test::StandIn machine;
    constexpr int kEach = 100;
    pid_t children[2];
    for (int c = 0; c < 2; ++c) {
        // Children end with _exit, so that gtest's teardown and atexit handlers run only in the
        // parent.
        children[c] = ::fork();
        ASSERT_GE(children[c], 0);
        if (children[c] == 0) {
            // The lock is polled, so a writer can wait until the other has written all of its
            // values; on a loaded machine that takes longer than the default wait.
            platform::set_registry_lock_wait(std::chrono::minutes(10));
            ::_exit(write_values(fill("p{}-", {std::to_string(c)}), kEach));
        }
    }
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const auto names = value_names(Hive::local_machine, "Software\\quorbel\\Shared");
    EXPECT_EQ(names.size(), 2u * kEach);
    for (int c = 0; c < 2; ++c) {
        for (int i = 0; i < kEach; ++i) {
            const std::string name = fill("p{}-{}", {std::to_string(c), std::to_string(i)});
            EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
        }
    }
}

// Twelve rounds each kill a writer at a random 1 to 40 ms after its first value is stored. The
// seed goes into the trace so that a failing run can be repeated.
TEST(Registry, AProcessKilledWhileWritingLeavesAWholeStore) {
    test::StandIn machine;
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> delay_ms(1, 40);
    std::size_t written = 0;
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        int started[2];
        ASSERT_EQ(::pipe(started), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Say when the first value is there, so that the kill falls among the writes.
            ::close(started[0]);
            // The pipe is written only after "v0" is stored, so the parent's sleep always starts
            // with at least one value in place.
            if (write_values("v", 1) != 0) ::_exit(1);
            const char go = 1;
            if (::write(started[1], &go, 1) != 1) ::_exit(1);
            write_values("v", 1 << 20);
            ::_exit(0);
        }
        ::close(started[1]);
        char go = 0;
        const bool child_started = ::read(started[0], &go, 1) == 1;
        ::close(started[0]);
        std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms(random)));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(child_started);

        // The store reads whole and holds the first k writes, in order, and nothing else.
        const auto names = value_names(Hive::local_machine, "Software\\quorbel\\Shared");
        for (std::size_t i = 0; i < names.size(); ++i) {
            // The names must be exactly v0, v1 and so on up to k-1: a prefix of the writes with no
            // gap and no stray entry.
            ASSERT_EQ(names[i], fill("v{}", {std::to_string(i)}));
        }
        // A store that was cut short or replaced would lose the seeded runtime key too.
        ASSERT_TRUE(key_exists(Hive::local_machine, kRuntimeKey));
        written += names.size();
        // Removing the key lets the next round's child start again from "v0".
        ASSERT_TRUE(platform::reg_delete_tree(Hive::local_machine, "Software\\quorbel",
                                              RegView::default_view));
    }
    // The kills did land in the middle of writing.
    EXPECT_GT(written, 0u);
}

// Links at the store's side files are never followed. A link at the temporary store name is
// replaced, and its target keeps its text.
TEST(Registry, LinksAmongTheStoresSideFilesAreNeverWrittenThrough) {
    test::StandIn machine;
    create(Hive::current_user, "Software\\quorbel");  // the store and its folder exist
    const fs::path dir = store_file(machine).parent_path();
    const fs::path outside = machine.root() / "outside.txt";
    test::write_text(outside, "keep me");

    // A link where an older program kept its temporary store.
    fs::create_symlink(outside, dir / "store.json.new");
    create(Hive::current_user, "Software\\quorbel\\Vintrela");
    EXPECT_EQ(test::read_text(outside), "keep me");
    EXPECT_TRUE(key_exists(Hive::current_user, "Software\\quorbel\\Vintrela"));

    // A link at the lock file is refused with a text that names it; its target is not made.
    fs::remove(dir / "store.lock");
    const fs::path missing = machine.root() / "made-through-the-link";
    fs::create_symlink(missing, dir / "store.lock");
    auto opened = platform::reg_open_key(Hive::current_user, "Software", RegView::default_view);
    ASSERT_FALSE(opened);
    EXPECT_NE(opened.error().text.find((dir / "store.lock").string()), std::string::npos)
        << opened.error().text;
    // symlink_status checks for any entry at all, so a file made through the link would be caught.
    EXPECT_FALSE(fs::exists(fs::symlink_status(missing)));
    EXPECT_FALSE(
        platform::reg_create_key(Hive::current_user, "Software\\x", RegView::default_view));
    EXPECT_FALSE(fs::exists(fs::symlink_status(missing)));
}

// A store whose HKEY_CURRENT_USER holds a chain of `depth` keys.
std::string nested_store(std::size_t depth) {
    std::string keys;
    for (std::size_t i = 0; i < depth; ++i) keys += R"([{"name": "k", "values": [], "subkeys": )";
    keys += "[]";
    for (std::size_t i = 0; i < depth; ++i) keys += "}]";
    return R"({"format": "vintrela-registry", "version": 1, "hives": {
        "HKEY_LOCAL_MACHINE": {"values": [], "subkeys": []},
        "HKEY_CURRENT_USER": {"values": [], "subkeys": )" +
           keys + "}}}";
}

// 512 levels load, and 513 levels are damage. Twenty thousand levels must also come back as damage
// rather than crash the reader.
TEST(Registry, KeysNestedDeeperThanWindowsAllowsAreADamagedStoreNotACrash) {
    struct Case {
        std::size_t depth;
        bool damaged;
    } const cases[] = {{512, false}, {513, true}, {20'000, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.depth);
        test::StandIn machine;
        const std::string text = nested_store(c.depth);
        test::write_text(store_file(machine), text);
        auto opened = platform::reg_open_key(Hive::current_user, "k", RegView::default_view);
        EXPECT_EQ(!opened, c.damaged);
        if (!opened) {
            EXPECT_NE(opened.error().text.find("damaged"), std::string::npos)
                << opened.error().text;
            EXPECT_NE(opened.error().text.find(store_file(machine).string()), std::string::npos);
            EXPECT_EQ(test::read_text(store_file(machine)), text);
        }
    }
    // Nor can a change make such a store: a path of more than 512 keys is refused.
    test::StandIn machine;
    std::string path = "k";
    // Builds "k" followed by 512 more "\k", which makes 513 components.
    for (int i = 1; i < 513; ++i) path += "\\k";
    auto made = platform::reg_create_key(Hive::current_user, path, RegView::default_view);
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error().code, EINVAL);
}

// While another holder keeps the lock, a read and a change each wait about the set time and then
// fail with a text that names the store and says "locked".
TEST(Registry, AHeldLockIsWaitedForOnlySoLongThenNamesTheStore) {
    test::StandIn machine;
    create(Hive::current_user, "Software");
    const fs::path lock_file = store_file(machine).parent_path() / "store.lock";
    const int held = ::open(lock_file.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(held, 0);
    // flock locks belong to an open file description, so this descriptor blocks the registry's own
    // locking even within this process.
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    platform::set_registry_lock_wait(std::chrono::milliseconds(200));
    auto opened = platform::reg_open_key(Hive::current_user, "Software", RegView::default_view);
    auto changed =
        platform::reg_create_key(Hive::current_user, "Software\\x", RegView::default_view);
    // Put back before the lock is released, so that the 200 ms wait does not stay set for later
    // calls.
    platform::set_registry_lock_wait(std::chrono::milliseconds(0));
    ::close(held);
    ASSERT_FALSE(opened);
    EXPECT_NE(opened.error().text.find(store_file(machine).string()), std::string::npos)
        << opened.error().text;
    EXPECT_NE(opened.error().text.find("locked"), std::string::npos) << opened.error().text;
    EXPECT_FALSE(changed);
    // Released, the store answers again.
    EXPECT_TRUE(platform::reg_open_key(Hive::current_user, "Software", RegView::default_view));
}

// Only the first call waits the full 10 seconds. The next three fail at once with the very same
// text, and once the lock is free the same run gets in straight away.
TEST(Registry, ARunGivesUpOnAHeldStoreAtItsFirstWaitThatRunsOut) {
    // One run waits for the store once: after a wait has run out, later calls take the lock only
    // when it is free at once, so that the run ends within one wait and says so truly.
    test::StandIn machine;
    create(Hive::current_user, "Software");
    const fs::path lock_file = store_file(machine).parent_path() / "store.lock";
    const int held = ::open(lock_file.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    // Long beside three calls that fail at once, even on a loaded machine.
    const auto wait = std::chrono::seconds(10);
    platform::set_registry_lock_wait(wait);
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    auto first = platform::reg_open_key(Hive::current_user, "Software", RegView::default_view);
    const auto gave_up = Clock::now();
    auto opened = platform::reg_open_key(Hive::current_user, "Software", RegView::default_view);
    auto made = platform::reg_create_key(Hive::current_user, "Software\\x", RegView::default_view);
    auto deleted = platform::reg_delete_key(Hive::current_user, "Software", RegView::default_view);
    const auto end = Clock::now();
    ::close(held);
    // Free again: the same run gets in at once.
    auto released = platform::reg_open_key(Hive::current_user, "Software", RegView::default_view);
    platform::set_registry_lock_wait(std::chrono::milliseconds(0));

    ASSERT_FALSE(first);
    // The first call must have waited at least the full wait before it gave up.
    EXPECT_GE(gave_up - start, wait);
    // Three more waits would take three times as long; none is taken.
    EXPECT_LT(end - gave_up, wait);
    const std::string text = first.error().text;
    // The text states the wait that was set, in whole seconds.
    EXPECT_NE(text.find("gave up after 10 seconds"), std::string::npos) << text;
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().text, text);
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error().text, text);
    ASSERT_FALSE(deleted);
    EXPECT_EQ(deleted.error().text, text);
    EXPECT_TRUE(released) << released.error().text;
}

}  // namespace
}  // namespace vintrela
