/*
 * Checks what build_app_context puts into the shell's AppContext and how parse_semver reads
 * version text. The policy and grant tests pass an empty asset set and still expect fixed values.
 * The naming test passes the embedded page assets, so the number of files handed over and the
 * default icon can be checked as well. The version test walks a table of accepted and refused
 * strings; the refused ones cover too few or too many parts, leading zeros, empty or malformed
 * tags and overflow.
 */
#include "main/app_config.h"

#include <gtest/gtest.h>

#include "main/page_assets.h"

namespace vintrela {
namespace {

TEST(AppContext, PolicyAllowsOnlyTheOriginAndFetchesNothing) {
    const shell::AppContext context = build_app_context({});
    EXPECT_EQ(context.config.csp,
              "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; "
              "font-src 'self'; connect-src 'none'");
    // The shell adds script-src with the hashes when it serves the page.
    EXPECT_EQ(context.config.csp.find("script-src"), std::string::npos);
}

TEST(AppContext, GrantsTheDefaultSetAndFourWindowOperationsToMainOnly) {
    const shell::AppContext context = build_app_context({});
    std::vector<std::pair<std::string, std::string>> granted;
    for (const auto& p : context.granted) granted.emplace_back(p.operation, p.window);
    // The comparison is between vectors, so the order of the grants matters as well as their
    // contents.
    EXPECT_EQ(granted, (std::vector<std::pair<std::string, std::string>>{
                           {"core:default", "main"},
                           {"window:close", "main"},
                           {"window:minimize", "main"},
                           {"window:show", "main"},
                           {"window:start_dragging", "main"},
                       }));
}

TEST(AppContext, NamesVersionPackageBridgeAndIcon) {
    const shell::AppContext context = build_app_context(embedded_page_assets());
    EXPECT_EQ(context.config.product_name, "Vintrela");
    EXPECT_EQ(context.config.executable_name, "Vintrela-Setup");
    EXPECT_EQ(context.config.version, "0.6.54");
    EXPECT_EQ(context.config.identifier, "dev.quorbel.vintrela.setup");
    EXPECT_TRUE(context.config.global_bridge);

    const shell::PackageInfo& p = context.package;
    EXPECT_EQ(p.name, "Vintrela");
    EXPECT_EQ(p.version.major, 0u);
    EXPECT_EQ(p.version.minor, 6u);
    EXPECT_EQ(p.version.patch, 54u);
    EXPECT_TRUE(p.version.pre.empty());
    EXPECT_TRUE(p.version.build.empty());
    EXPECT_EQ(p.authors, "quorbel");
    EXPECT_EQ(p.description, "Vintrela — установщик");
    // The size counts UTF-8 bytes, not letters: eight for the Latin name, two for the blanks,
    // three for the dash and twenty for the ten Cyrillic letters make 33, against 21 characters.
    EXPECT_EQ(p.description.size(), 33u);
    EXPECT_EQ(p.package_name, "vintrela-setup");

    // The bridge script is the shell's own, passed through unchanged, and must not be empty.
    EXPECT_EQ(context.bridge_script, shell::bridge_script());
    EXPECT_FALSE(context.bridge_script.empty());
    EXPECT_EQ(context.assets.files.size(), 6u);  // taken over
    ASSERT_TRUE(context.default_icon);
    EXPECT_EQ(context.default_icon->width, 32u);
}

TEST(SemVer, ReadsVersionsAndRefusesWhatIsNotOne) {
    struct Case {
        const char* text;
        bool ok;
        std::uint64_t major = 0, minor = 0, patch = 0;
        const char* pre = "";
        const char* build = "";
    };
    // The largest accepted major is 2^64 − 1, the top of std::uint64_t; one more,
    // 18446744073709551616, must be refused rather than wrap to zero.
    const Case cases[] = {
        {"0.6.54", true, 0, 6, 54, "", ""},
        {"1.2.3-alpha.1+build.7", true, 1, 2, 3, "alpha.1", "build.7"},
        {"1.2.3+001", true, 1, 2, 3, "", "001"},  // build metadata may have leading zeros
        {"10.20.30-rc-1", true, 10, 20, 30, "rc-1", ""},
        {"18446744073709551615.0.0", true, 18446744073709551615u, 0, 0, "", ""},
        {"", false, 0, 0, 0, "", ""},
        {"0.6", false, 0, 0, 0, "", ""},
        {"0.6.54.0", false, 0, 0, 0, "", ""},
        {"01.6.54", false, 0, 0, 0, "", ""},
        {"0.6.x", false, 0, 0, 0, "", ""},
        {"v0.6.54", false, 0, 0, 0, "", ""},
        {"0.6.54-", false, 0, 0, 0, "", ""},
        {"0.6.54-01", false, 0, 0, 0, "", ""},  // numeric pre-release with a leading zero
        {"0.6.54-a..b", false, 0, 0, 0, "", ""},
        {"0.6.54+", false, 0, 0, 0, "", ""},
        {"0.6.54-a_b", false, 0, 0, 0, "", ""},
        {"18446744073709551616.0.0", false, 0, 0, 0, "", ""},
        {" 0.6.54", false, 0, 0, 0, "", ""},
    };
    for (const auto& c : cases) {
        const auto v = parse_semver(c.text);
        // ASSERT ends the whole test at the first case whose acceptance is wrong; streaming the
        // text names that case.
        ASSERT_EQ(v.has_value(), c.ok) << c.text;
        // Refused cases have no fields to compare.
        if (!v) continue;
        EXPECT_EQ(v->major, c.major) << c.text;
        EXPECT_EQ(v->minor, c.minor) << c.text;
        EXPECT_EQ(v->patch, c.patch) << c.text;
        EXPECT_EQ(v->pre, c.pre) << c.text;
        EXPECT_EQ(v->build, c.build) << c.text;
    }
}

}  // namespace
}  // namespace vintrela
