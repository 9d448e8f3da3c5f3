#include <gtest/gtest.h>

#include <variant>

#include "base/product.h"
#include "install/system_checks.h"
#include "install/uninstall_entry.h"
#include "platform/registry.h"
#include "support/stand_in.h"

namespace vintrela {
namespace {
using platform::Hive;
using platform::RegView;

struct NoKey {};
struct NoValue {};
struct Dword {};
// What one client key holds: no key, a key without "pv", "pv" as a DWORD, or "pv" as text.
using Pv = std::variant<NoKey, NoValue, Dword, std::string>;

// Indexed by arrange: 0 is the local machine WOW6432Node key, 1 the local machine native key, 2
// the current user key.
const std::pair<Hive, std::string> kKeys[] = {
    {Hive::local_machine, "SOFTWARE\\WOW6432Node\\Microsoft\\EdgeUpdate\\Clients\\"},
    {Hive::local_machine, "SOFTWARE\\Microsoft\\EdgeUpdate\\Clients\\"},
    {Hive::current_user, "Software\\Microsoft\\EdgeUpdate\\Clients\\"},
};

void arrange(std::size_t index, const Pv& pv) {
    const auto& [hive, prefix] = kKeys[index];
    const std::string path = prefix + std::string(WEBVIEW2_RUNTIME_GUID);
    // Cleared first because a fresh machine already has the runtime; a key that was not there is
    // no failure.
    auto cleared = platform::reg_delete_tree(hive, path, RegView::default_view);
    ASSERT_TRUE(cleared || cleared.error().not_found);
    if (std::holds_alternative<NoKey>(pv)) return;
    auto key = platform::reg_create_key(hive, path, RegView::default_view);
    ASSERT_TRUE(key);
    if (std::holds_alternative<Dword>(pv)) {
        // The four bytes of a DWORD, so pv exists but has a type other than text.
        const std::uint8_t one[] = {1, 0, 0, 0};
        ASSERT_TRUE(platform::reg_set_value(*key, "pv", platform::REG_TYPE_DWORD, one));
    } else if (auto* text = std::get_if<std::string>(&pv)) {
        ASSERT_TRUE(set_reg_string(*key, "pv", *text));
    }
}

TEST(WebView2, AFreshStandInMachineHasTheHostsWebEngine) {
    test::StandIn machine;
    EXPECT_TRUE(webview2_runtime_present());
}

TEST(WebView2, ARealVersionInAnyOfTheThreeKeysCounts) {
    const struct {
        Pv key1, key2, key3;
        bool present;
    } cases[] = {
        {std::string("0.0.0.0"), NoKey{}, std::string("120.0.2210.91"), true},
        {NoKey{}, std::string(""), NoKey{}, false},
        {Dword{}, NoKey{}, NoKey{}, false},
        {Dword{}, std::string("0.0.0.0"), Dword{}, false},
        {NoValue{}, NoValue{}, NoValue{}, false},
        {NoKey{}, NoKey{}, NoKey{}, false},
        {NoKey{}, std::string("121.0.2277.83"), NoKey{}, true},
        {std::string("0.0.0.0 "), NoKey{}, NoKey{}, true},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE("case " + std::to_string(i));
        // A fresh machine for each case, so no key from an earlier case remains.
        test::StandIn machine;
        arrange(0, cases[i].key1);
        arrange(1, cases[i].key2);
        arrange(2, cases[i].key3);
        EXPECT_EQ(webview2_runtime_present(), cases[i].present);
    }
}

TEST(WebView2, AKeyThatCannotBeReadCountsAsNoRuntime) {
    test::StandIn machine;
    // A store that cannot be parsed makes the read fail; that counts as no runtime, and the check
    // leaves the file as it was.
    test::write_text(machine.root() / "registry" / "store.json", "not a store");
    EXPECT_FALSE(webview2_runtime_present());
    EXPECT_EQ(test::read_text(machine.root() / "registry" / "store.json"), "not a store");
}

}  // namespace
}  // namespace vintrela
