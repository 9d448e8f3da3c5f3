/*
 * Tests the check that decides whether a window may run an operation. A grant pairs permission
 * names with label patterns. A permission expands to operations: CORE_DEFAULT to its query and
 * event set, a single operation to itself. check_operation refuses a caller whose label matches no
 * granting entry, a page that is not local, and any name outside the catalogue. The star matching
 * of label patterns is tested on its own.
 */
#include "shell/permissions.h"

#include <gtest/gtest.h>
#include "support/case_name.h"

namespace vintrela::shell {
namespace {

// The program's grant: the default set and four window operations, for "main".
const std::vector<Permission> kGranted = {
    {"core:default", "main"}, {"window:show", "main"},           {"window:minimize", "main"},
    {"window:close", "main"}, {"window:start_dragging", "main"},
};

// Holds the operation and label of the caller, whether its page is local, and whether the check
// must let it run.
struct CheckCase {
    const char* operation;
    const char* label;
    bool local;
    bool allowed;
};

class CheckOperationTable : public ::testing::TestWithParam<CheckCase> {};

TEST_P(CheckOperationTable, RunsOnlyWhatIsGrantedToTheWindowFromLocalPages) {
    const CheckCase& c = GetParam();
    // check_operation returns nothing when the call may run and a refusal text otherwise, so
    // allowed means an empty optional.
    const auto refused = check_operation(kGranted, c.operation, Caller{c.label, c.local});
    EXPECT_EQ(!refused.has_value(), c.allowed) << c.operation << " " << c.label << " " << c.local;
    // Each refusal must name the operation it refused.
    if (refused) {
        EXPECT_NE(refused->find(c.operation), std::string::npos) << *refused;
    }
}

// These patterns are exact, so "Main" and "main2" fail: matching is case-sensitive and covers the
// whole label. A page that is not local is refused even for default-set operations such as
// app:name.
INSTANTIATE_TEST_SUITE_P(
    Grant, CheckOperationTable,
    ::testing::Values(CheckCase{"window:show", "main", true, true},
                      CheckCase{"window:minimize", "main", true, true},
                      CheckCase{"window:close", "main", true, true},
                      CheckCase{"window:start_dragging", "main", true, true},
                      CheckCase{"event:listen", "main", true, true},
                      CheckCase{"event:emit", "main", true, true},
                      CheckCase{"app:name", "main", true, true},
                      CheckCase{"window:inner_size", "main", true, true},
                      CheckCase{"window:maximize", "main", true, false},
                      CheckCase{"window:unmaximize", "main", true, false},
                      CheckCase{"window:set_size", "main", true, false},
                      CheckCase{"window:set_position", "main", true, false},
                      CheckCase{"window:hide", "main", true, false},
                      CheckCase{"window:set_focus", "main", true, false},
                      CheckCase{"window:set_title", "main", true, false},
                      CheckCase{"window:destroy", "main", true, false},
                      CheckCase{"app:exit", "main", true, false},
                      // Another label, or a page that is not ours, gets nothing.
                      CheckCase{"window:show", "other", true, false},
                      CheckCase{"event:listen", "Main", true, false},
                      CheckCase{"window:show", "main2", true, false},
                      CheckCase{"window:show", "main", false, false},
                      CheckCase{"app:name", "main", false, false},
                      // Names outside the catalogue, sets among them, are no operations.
                      CheckCase{"core:default", "main", true, false},
                      CheckCase{"window:Show", "main", true, false},
                      CheckCase{"quit", "main", true, false}, CheckCase{"", "main", true, false}),
    [](const auto& row) {
        // Test names come from the operation, label and origin. The empty operation is named "no
        // operation" so the generated name is not empty.
        const CheckCase& c = row.param;
        return test::case_name(row.index, std::string(*c.operation ? c.operation : "no operation") +
                                              " " + c.label + (c.local ? "" : " foreign page"));
    });

// Entries count per label: "tool-*" grants window:hide to tool-1 but not to main, and "*" grants
// the default set to any label. An empty grant refuses everything.
TEST(CheckOperation, AnEntryCountsOnlyForTheLabelsItsPatternMatches) {
    const std::vector<Permission> granted = {{"window:hide", "tool-*"}, {"core:default", "*"}};
    EXPECT_FALSE(check_operation(granted, "window:hide", Caller{"tool-1", true}));
    EXPECT_TRUE(check_operation(granted, "window:hide", Caller{"main", true}));
    EXPECT_FALSE(check_operation(granted, "event:listen", Caller{"anything", true}));
    EXPECT_TRUE(check_operation({}, "event:listen", Caller{"main", true}));
}

// A star matches any run, the empty one included, and the match must cover the whole label.
// "a*b*c" fits "aXbYbZc" with the stars taking "X" and "YbZ", but fails on "aXbYbZ", which lacks
// the final c. An empty pattern matches only the empty label.
TEST(LabelMatches, StarStandsForAnyRun) {
    const std::tuple<const char*, const char*, bool> cases[] = {
        {"main", "main", true},     {"main", "mai", false},
        {"main", "mainx", false},   {"*", "", true},
        {"*", "any", true},         {"m*", "main", true},
        {"*n", "main", true},       {"*a*", "main", true},
        {"m*x", "main", false},     {"a*b*c", "aXbYbZc", true},
        {"a*b*c", "aXbYbZ", false}, {"", "", true},
        {"", "main", false},
    };
    for (const auto& [pattern, label, match] : cases)
        EXPECT_EQ(label_matches(pattern, label), match) << pattern << " / " << label;
}

TEST(ExpandPermission, TheDefaultSetHoldsQueriesAndEventsOnly) {
    const auto set = expand_permission(CORE_DEFAULT);
    // Each member must be a real operation and none may change the window or end the app.
    // event:listen must appear exactly once, so a duplicate in the expansion fails.
    for (const std::string_view op : set) EXPECT_TRUE(is_operation(op)) << op;
    for (const std::string_view changing :
         {"window:show", "window:minimize", "window:close", "window:start_dragging",
          "window:maximize", "window:set_size", "window:hide", "window:destroy", "app:exit"})
        EXPECT_EQ(std::count(set.begin(), set.end(), changing), 0) << changing;
    EXPECT_EQ(std::count(set.begin(), set.end(), "event:listen"), 1);
    // A single operation expands to itself, and an unknown set name expands to nothing.
    EXPECT_EQ(expand_permission(OP_WINDOW_SHOW), std::vector<std::string_view>{OP_WINDOW_SHOW});
    EXPECT_TRUE(expand_permission("core:nothing").empty());
}

}  // namespace
}  // namespace vintrela::shell
