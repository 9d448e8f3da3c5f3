/*
 * Tests parse_changelog, first through a table of small texts and then on the CHANGELOG text
 * shipped with the program. The shown function reduces each table case to one line of text, which
 * is compared whole, so a case pins down the releases, their order and each item's exact trimming
 * at once. Together the cases fix the rules: a release starts at a "## " heading, an item is a "-
 * " line under it, surrounding Unicode white space is trimmed, a heading without items is dropped,
 * and only the first three releases with items are kept. The last two tests check that the shipped
 * notes keep the form those rules read.
 */
#include "main/changelog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include "support/case_name.h"

namespace vintrela {
namespace {

// Releases as "version: item | item; version: item" (items in brackets when they hold edges
// worth seeing).
std::string shown(const std::vector<ChangelogEntry>& releases) {
    std::string out;
    for (const auto& r : releases) {
        // Releases are joined by "; " only between them, so a single release has no separator and
        // an empty list gives an empty string.
        if (!out.empty()) out += "; ";
        out += "[" + r.version + "]:";
        for (std::size_t i = 0; i < r.items.size(); ++i) {
            // The first item gets " [" and later ones " | [", so a release 1.0 with items a and b
            // gives "[1.0]: [a] | [b]"; the brackets make leftover blanks or a CR visible.
            out += (i ? " | [" : " [") + r.items[i] + "]";
        }
    }
    return out;
}

// what describes the case in a failure message and is also read by test::NameByWhat, the suite's
// name generator.
struct ChangelogCase {
    const char* what;
    std::string text;
    std::string expected;
};

class ParseChangelogTable : public ::testing::TestWithParam<ChangelogCase> {};

TEST_P(ParseChangelogTable, GivesTheExpectedReleases) {
    const auto& c = GetParam();
    EXPECT_EQ(shown(parse_changelog(c.text)), c.expected) << c.what;
}

// In "heading followed by a heading", release 4 has no item and is dropped without counting
// towards the three, so 3, 2 and 1 remain; with an item under 4, release 1 is the one cut.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseChangelogTable,
    ::testing::Values(
        ChangelogCase{"empty", "", ""},
        ChangelogCase{"no heading with an item", "# Title\n\ntext\n## 1.0\n", ""},
        ChangelogCase{"one release", "# T\n\n## 1.0\n- a\n- b\n", "[1.0]: [a] | [b]"},
        ChangelogCase{"last line without a line feed", "## 1.0\n- a", "[1.0]: [a]"},
        ChangelogCase{"CR LF reads like LF", "## 1.0\r\n- a\r\n\r\n## 0.9\r\n- b\r\n",
                      "[1.0]: [a]; [0.9]: [b]"},
        ChangelogCase{"a lone CR inside a line stays text", "## 1.0\n- a\rb\n", "[1.0]: [a\rb]"},
        ChangelogCase{"heading followed by a heading is dropped and does not count",
                      "## 4\n## 3\n- c\n## 2\n- b\n## 1\n- a\n", "[3]: [c]; [2]: [b]; [1]: [a]"},
        ChangelogCase{"only the first three", "## 4\n- d\n## 3\n- c\n## 2\n- b\n## 1\n- a\n",
                      "[4]: [d]; [3]: [c]; [2]: [b]"},
        ChangelogCase{"items before the first heading are ignored", "- early\n## 1\n- a\n",
                      "[1]: [a]"},
        ChangelogCase{"heading without its blank joins the release above", "## 2\n- b\n##1\n- a\n",
                      "[2]: [b] | [a]"},
        ChangelogCase{"a third-level heading is no release", "## 2\n- b\n### 1\n- a\n",
                      "[2]: [b] | [a]"},
        ChangelogCase{"heading without blank and no release above", "##1\n- a\n", ""},
        ChangelogCase{"indented by blanks and tabs", "  ## 1.0  \n\t- a\t\n    - nested\n",
                      "[1.0]: [a] | [nested]"},
        ChangelogCase{"item without its blank is ignored", "## 1\n-a\n- b\n", "[1]: [b]"},
        ChangelogCase{"other list markers are ignored", "## 1\n* a\n+ b\n1. c\n- d\n", "[1]: [d]"},
        ChangelogCase{"an item may begin with a hyphen", "## 1\n- - a\n", "[1]: [- a]"},
        ChangelogCase{"a wrapped continuation is ignored", "## 1\n- first part\n  of it\n",
                      "[1]: [first part]"},
        ChangelogCase{"same version twice gives two releases", "## 1\n- a\n## 1\n- b\n",
                      "[1]: [a]; [1]: [b]"},
        ChangelogCase{"bare markers are no data", "## \n- x\n## 1\n- \n-\n- a\n", "[1]: [a]"},
        ChangelogCase{"the rest after a marker is trimmed", "##    1.0   \n-    a   \n",
                      "[1.0]: [a]"},
        ChangelogCase{"inline markdown is kept", "## 1\n- **bold** and `code`\n",
                      "[1]: [**bold** and `code`]"},
        ChangelogCase{"html comment lines are ignored", "<!-- rule\n## not inside -->\n## 1\n- a\n",
                      // The comment is not parsed: a heading line inside it still counts.
                      "[1]: [a]"},
        ChangelogCase{"trimmed by Unicode white space",
                      "\u3000## 1\u00A0\n\u2003- a\u0085\n\u2028- b\u205F\u202F\n\u1680- c\u2029\n"
                      "\v\f- d\u200A\n",
                      "[1]: [a] | [b] | [c] | [d]"},
        ChangelogCase{"a no-break space or tab after the marker is no marker",
                      "## 1\n-\u00A0a\n-\tb\n##\u00A02\n- c\n##\t3\n- d\n", "[1]: [c] | [d]"},
        ChangelogCase{"inner white space is kept", "## 1\n- a\u00A0\u00A0b  c\n",
                      "[1]: [a\u00A0\u00A0b  c]"},
        ChangelogCase{"not white space: zero-width space, BOM, invalid bytes",
                      "## 1\n- \u200Ba\u200B\n- \uFEFFb\n- c\xC2\n- \xC2\xA0"
                      "\xE3\x80\n",
                      "[1]: [\u200Ba\u200B] | [\uFEFFb] | [c\xC2] | [\xE3\x80]"},
        ChangelogCase{"an overlong blank is not trimmed", "## 1\n- a\xC0\xA0\n",
                      "[1]: [a\xC0\xA0]"}),
    test::NameByWhat{});

// The newest release in the shipped notes carries 0.6.54, the same version that the application
// configuration reports.
TEST(ShippedChangelog, ParsesToTheThreeNewestReleasesLedByTheSetupsVersion) {
    const auto releases = parse_changelog(CHANGELOG);
    ASSERT_EQ(releases.size(), 3u);
    EXPECT_EQ(releases[0].version, "0.6.54");
    EXPECT_EQ(releases[1].version, "0.6.53");
    EXPECT_EQ(releases[2].version, "0.6.52");
}

TEST(ShippedChangelog, HasTheShapeTheNotesAreWrittenIn) {
    const std::string_view text = CHANGELOG;
    EXPECT_TRUE(text.starts_with("# ")) << "a title line";
    EXPECT_TRUE(text.ends_with("\n"));
    EXPECT_EQ(text.find('\r'), std::string_view::npos);
    EXPECT_FALSE(text.starts_with("\xEF\xBB\xBF"));
    const auto comment = text.find("\n\n<!--");
    ASSERT_NE(comment, std::string_view::npos);
    const auto comment_end = text.find("-->\n", comment);
    ASSERT_NE(comment_end, std::string_view::npos);
    // The body runs from "<!--" up to just before "-->"; exactly one line feed in it means the
    // comment spans two lines.
    const std::string_view body = text.substr(comment + 2, comment_end - comment - 2);
    EXPECT_EQ(std::count(body.begin(), body.end(), '\n'), 1) << "a comment over two lines";

    // Nine releases, each with one to three items and followed by a blank line.
    std::vector<int> items;
    std::size_t at = 0;
    std::string last;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        const std::string_view line = text.substr(at, end - at);
        if (line.starts_with("## ")) {
            // last holds the line before this one; the first heading is exempt because no release
            // is open yet.
            EXPECT_TRUE(items.empty() || last.empty()) << "a blank line before " << line;
            items.push_back(0);
        } else if (line.starts_with("- ")) {
            // An item before any heading would have no release to count towards, so the walk stops
            // there.
            ASSERT_FALSE(items.empty());
            ++items.back();
        }
        last = line;
        at = end + 1;
    }
    // The file's final line is empty, so the file ends with a blank line after the last release,
    // as each release must.
    EXPECT_TRUE(last.empty());
    ASSERT_EQ(items.size(), 9u);
    for (int n : items) EXPECT_TRUE(n >= 1 && n <= 3) << n;
}

}  // namespace
}  // namespace vintrela
