#pragma once
// The product's release notes, built into the program, and their reading for the welcome screen.
#include <string>
#include <string_view>
#include <vector>

namespace vintrela {

// One release: its heading text and its items in the order of the text; neither is ever empty.
struct ChangelogEntry {
    std::string version;
    std::vector<std::string> items;
};

// The embedded release notes (payload/CHANGELOG.md), UTF-8.
extern const std::string_view CHANGELOG;

// The first three releases of `text` that have items. A line, trimmed of Unicode white space,
// that starts with "## " opens a release; one that starts with "- " adds an item to the last
// release opened; every other line is ignored. CR LF reads like LF.
std::vector<ChangelogEntry> parse_changelog(std::string_view text);

}  // namespace vintrela
