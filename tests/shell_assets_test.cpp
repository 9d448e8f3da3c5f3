#include "shell/assets.h"

#include <gtest/gtest.h>
#include "support/case_name.h"

namespace vintrela::shell {
namespace {

// "<p>hello</p>" as brotli streams them.
const std::vector<std::uint8_t> kHello = {0x8f, 0x05, 0x80, 0x3c, 0x70, 0x3e, 0x68, 0x65,
                                          0x6c, 0x6c, 0x6f, 0x3c, 0x2f, 0x70, 0x3e, 0x03};
// 3,000 times "a": more output than one decoder chunk would hold if chunks were small.
const std::vector<std::uint8_t> kRun = {0x1f, 0xb7, 0x0b, 0xf8, 0x25, 0xc2, 0xe2,
                                        0xb1, 0x40, 0x20, 0x6e, 0x00, 0x00};

AssetStore store_of(std::initializer_list<const char*> keys) {
    AssetStore store;
    for (const char* key : keys) store.files[key] = kHello;
    return store;
}

struct LookupCase {
    const char* path;
    std::optional<std::string> key;
};

class FindAssetTable : public ::testing::TestWithParam<LookupCase> {};

TEST_P(FindAssetTable, FindsTheKeyThatAnswers) {
    const AssetStore store =
        store_of({"/index.html", "/app.js", "/about.html", "/docs/index.html", "/fonts/a.woff2"});
    EXPECT_EQ(find_asset(store, GetParam().path), GetParam().key) << GetParam().path;
}

INSTANTIATE_TEST_SUITE_P(
    Serving, FindAssetTable,
    ::testing::Values(LookupCase{"/", "/index.html"}, LookupCase{"", "/index.html"},
                      LookupCase{"/index.html", "/index.html"}, LookupCase{"/app.js", "/app.js"},
                      LookupCase{"/app.js/", "/app.js"}, LookupCase{"app.js", "/app.js"},
                      LookupCase{"/about", "/about.html"}, LookupCase{"/docs", "/docs/index.html"},
                      LookupCase{"/docs/", "/docs/index.html"},
                      LookupCase{"/fonts/a.woff2", "/fonts/a.woff2"},
                      LookupCase{"/missing.js", "/index.html"},
                      LookupCase{"/APP.JS", "/index.html"},  // keys are case-sensitive
                      LookupCase{"/../app.js", "/index.html"}),
    // Paths that differ only in their slashes keep apart by naming them.
    [](const auto& row) {
        std::string text = *row.param.path ? "" : "empty";
        for (const char* c = row.param.path; *c; ++c)
            text += *c == '/' ? std::string(" slash ") : std::string(1, *c);
        return test::case_name(row.index, text);
    });

TEST(FindAsset, NothingOnlyWithoutAStartPage) {
    const AssetStore store = store_of({"/app.js"});
    EXPECT_EQ(find_asset(store, "/app.js"), "/app.js");
    EXPECT_EQ(find_asset(store, "/"), std::nullopt);
    EXPECT_EQ(find_asset(store, "/other"), std::nullopt);
}

TEST(DecodeAsset, GivesTheFileBytes) {
    const auto hello = decode_asset(kHello);
    ASSERT_TRUE(hello) << hello.error();
    EXPECT_EQ(std::string(hello->begin(), hello->end()), "<p>hello</p>");
    const auto run = decode_asset(kRun);
    ASSERT_TRUE(run) << run.error();
    EXPECT_EQ(std::string(run->begin(), run->end()), std::string(3000, 'a'));
    const auto empty = decode_asset(std::vector<std::uint8_t>{0x3f});
    ASSERT_TRUE(empty) << empty.error();
    EXPECT_TRUE(empty->empty());
}

TEST(DecodeAsset, ADamagedStreamIsAnError) {
    std::vector<std::uint8_t> cut(kHello.begin(), kHello.end() - 3);
    std::vector<std::uint8_t> trailing = kHello;
    trailing.push_back(0x00);
    std::vector<std::uint8_t> garbage = {0xff, 0xff, 0xff, 0xff, 0xff};
    for (const auto& stream : {cut, trailing, garbage, std::vector<std::uint8_t>{}}) {
        const auto decoded = decode_asset(stream);
        ASSERT_FALSE(decoded) << stream.size();
        EXPECT_TRUE(decoded.error().starts_with("brotli")) << decoded.error();
    }
}

TEST(ContentType, FollowsTheExtension) {
    const std::pair<const char*, const char*> cases[] = {
        {"/index.html", "text/html; charset=utf-8"},
        {"/INDEX.HTML", "text/html; charset=utf-8"},
        {"/app.js", "text/javascript; charset=utf-8"},
        {"/style.css", "text/css; charset=utf-8"},
        {"/fonts/unbounded-latin-wght-normal.woff2", "font/woff2"},
        {"/logo.svg", "image/svg+xml"},
        {"/data.bin", "application/octet-stream"},
        {"/noextension", "application/octet-stream"},
        {"/dir.js/file", "application/octet-stream"},
    };
    for (const auto& [key, type] : cases) EXPECT_EQ(content_type(key), type) << key;
    EXPECT_TRUE(is_html("/index.html"));
    EXPECT_FALSE(is_html("/app.js"));
}

TEST(CspHeader, AddsScriptSourcesInOrderThenTheInlineHashes) {
    AssetStore store = store_of({"/index.html"});
    store.script_hashes = {"'sha256-A'", "'sha256-B'"};
    store.inline_hashes["/index.html"] = {};
    store.inline_hashes["/other.html"] = {"'sha256-I'"};
    const std::string configured = "default-src 'self'; connect-src 'none'";
    EXPECT_EQ(csp_header(configured, store, "/index.html"),
              "default-src 'self'; connect-src 'none'; script-src 'self' 'sha256-A' 'sha256-B'");
    EXPECT_EQ(csp_header(configured, store, "/other.html"),
              "default-src 'self'; connect-src 'none'; script-src 'self' 'sha256-A' 'sha256-B' "
              "'sha256-I'");
    EXPECT_EQ(csp_header("", AssetStore{}, "/index.html"), "script-src 'self'");
    EXPECT_EQ(csp_header("default-src 'self'; ", AssetStore{}, "/index.html"),
              "default-src 'self'; script-src 'self'");
}

TEST(Sha256Source, MatchesKnownDigests) {
    const std::string abc = "abc";
    const std::vector<std::uint8_t> bytes(abc.begin(), abc.end());
    EXPECT_EQ(sha256_source(bytes), "'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='");
    EXPECT_EQ(sha256_source({}), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
    EXPECT_EQ(sha256_source(bytes).size(), 53u);
}

}  // namespace
}  // namespace vintrela::shell
