/*
 * Checks the shell's asset serving from a store of brotli-compressed files. find_asset maps a
 * request path to a stored key, decode_asset expands the bytes, and content_type and csp_header
 * pick the headers. serve_asset joins these behind is_local_uri and request_path. The store holds
 * compressed bytes per key plus script hashes and per-page inline hashes, which csp_header appends
 * to the configured policy. Unknown paths fall back to "/index.html" when it exists, and
 * serve_asset reports a foreign address, a missing start page and a damaged stream as distinct
 * refusal kinds.
 */
#include "shell/assets.h"

#include <gtest/gtest.h>
#include "shell/serving.h"
#include "support/case_name.h"

namespace vintrela::shell {
namespace {

// "<p>hello</p>" as brotli streams them.
const std::vector<std::uint8_t> kHello = {0x8f, 0x05, 0x80, 0x3c, 0x70, 0x3e, 0x68, 0x65,
                                          0x6c, 0x6c, 0x6f, 0x3c, 0x2f, 0x70, 0x3e, 0x03};
// 3,000 times "a": more output than one decoder chunk would hold if chunks were small.
const std::vector<std::uint8_t> kRun = {0x1f, 0xb7, 0x0b, 0xf8, 0x25, 0xc2, 0xe2,
                                        0xb1, 0x40, 0x20, 0x6e, 0x00, 0x00};

// Every key gets the same compressed page, so any hit decodes to "<p>hello</p>" and the tests only
// need to check which key answered.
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

// A path matches its key with a leading slash added or a trailing slash dropped, or through
// ".html" or "/index.html" appended; anything still unmatched, including the upper-case "/APP.JS"
// and the unresolved "/../app.js", answers with "/index.html".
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
        // An empty path has no characters to spell, so it is named "empty"; each slash becomes the
        // word " slash ", e.g. "/docs/" gives " slash docs slash ". The row index is passed on
        // with the text.
        std::string text = *row.param.path ? "" : "empty";
        for (const char* c = row.param.path; *c; ++c)
            text += *c == '/' ? std::string(" slash ") : std::string(1, *c);
        return test::case_name(row.index, text);
    });

// With no "/index.html" in the store there is nothing to fall back on, so only exact keys are
// found and "/" or an unknown path gives nothing.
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
    // Thirteen compressed bytes expand to 3,000, so the whole output must be collected, not just a
    // first piece.
    const auto run = decode_asset(kRun);
    ASSERT_TRUE(run) << run.error();
    EXPECT_EQ(std::string(run->begin(), run->end()), std::string(3000, 'a'));
    // A one-byte stream that must decode to no bytes at all, unlike the zero-byte stream in the
    // next test, which is an error.
    const auto empty = decode_asset(std::vector<std::uint8_t>{0x3f});
    ASSERT_TRUE(empty) << empty.error();
    EXPECT_TRUE(empty->empty());
}

TEST(DecodeAsset, ADamagedStreamIsAnError) {
    // Four broken inputs: the stream with its last three bytes cut, a valid stream with one byte
    // after its end, bytes that form no stream, and nothing at all; each must fail with an error
    // text that begins with "brotli".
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

// The extension comes from the last path segment and is compared without regard to case. So
// "/INDEX.HTML" is HTML, while "/dir.js/file", whose dot lies in a directory name, has no
// extension and gets the octet-stream type.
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

// The policy is the configured text, then "; ", then a script-src of 'self' followed by every
// script hash in order and the page's inline hashes. An empty inline list adds nothing, an empty
// configuration leaves only the script-src, and a configuration already ending in "; " gets no
// second separator.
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
    // The source form has 8 characters of "'sha256-", 44 of base64 for the 32-byte digest and the
    // closing quote, 53 in all; the two digests above are those of "abc" and of empty input.
    EXPECT_EQ(sha256_source(bytes).size(), 53u);
}

// ---- serving a request ---------------------------------------------------------------------

AppContext context_of(AssetStore store) {
    AppContext context;
    context.assets = std::move(store);
    // The one hash and the configured policy let the serve tests see the header "default-src
    // 'self'; script-src 'self' 'sha256-A'".
    context.assets.script_hashes = {"'sha256-A'"};
    context.config.csp = "default-src 'self'";
    return context;
}

// Only the exact scheme "vintrela" with host "localhost" counts, followed by nothing or by a path,
// query or fragment; a longer host, a port, another host or scheme, an upper-case scheme and empty
// text are all refused.
TEST(IsLocalUri, OnlyTheAssetOriginItself) {
    const std::pair<const char*, bool> cases[] = {
        {"vintrela://localhost", true},
        {"vintrela://localhost/", true},
        {"vintrela://localhost/index.html?x#y", true},
        {"vintrela://localhost.evil/index.html", false},
        {"vintrela://localhost:8080/index.html", false},
        {"vintrela://localhostx", false},
        {"vintrela://other/index.html", false},
        {"https://localhost/index.html", false},
        {"VINTRELA://localhost/", false},
        {"", false},
    };
    for (const auto& [uri, local] : cases) EXPECT_EQ(is_local_uri(uri), local) << uri;
}

// The path keeps its trailing slash, as in "/docs/", and an origin with nothing or only a query
// after it gives "/".
TEST(RequestPath, DropsTheOriginTheQueryAndTheFragment) {
    const std::pair<const char*, const char*> cases[] = {
        {"vintrela://localhost", "/"},
        {"vintrela://localhost/", "/"},
        {"vintrela://localhost/app.js?v=2", "/app.js"},
        {"vintrela://localhost/docs/#top", "/docs/"},
        {"vintrela://localhost?x", "/"},
    };
    for (const auto& [uri, path] : cases) EXPECT_EQ(request_path(uri), path) << uri;
}

// mime_type carries the bare type while the Content-Type header adds the charset, and only HTML
// answers carry the policy header; the query "?lang=ru" is dropped before lookup, so the page
// request finds the start page.
TEST(ServeAsset, SendsTheBytesWithTheirTypeAndThePolicyForHtml) {
    AssetStore store = store_of({"/index.html", "/app.js"});
    store.files["/big.txt"] = kRun;
    const AppContext context = context_of(std::move(store));

    const auto page = serve_asset(context, "vintrela://localhost/?lang=ru");
    ASSERT_TRUE(page) << page.error().text;
    EXPECT_EQ(page->mime_type, "text/html");
    EXPECT_EQ(std::string(page->body.begin(), page->body.end()), "<p>hello</p>");
    using Headers = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(
        page->headers,
        (Headers{{"Content-Type", "text/html; charset=utf-8"},
                 {"Content-Security-Policy", "default-src 'self'; script-src 'self' 'sha256-A'"}}));

    const auto script = serve_asset(context, "vintrela://localhost/app.js");
    ASSERT_TRUE(script) << script.error().text;
    EXPECT_EQ(script->mime_type, "text/javascript");
    EXPECT_EQ(script->headers, (Headers{{"Content-Type", "text/javascript; charset=utf-8"}}));

    const auto big = serve_asset(context, "vintrela://localhost/big.txt");
    ASSERT_TRUE(big) << big.error().text;
    EXPECT_EQ(big->body.size(), 3000u);

    // An unknown path falls back to the start page, with the page's policy.
    const auto fallback = serve_asset(context, "vintrela://localhost/missing/route");
    ASSERT_TRUE(fallback) << fallback.error().text;
    EXPECT_EQ(fallback->mime_type, "text/html");
    // Two headers, Content-Type and the policy, show that the fallback is served as the HTML start
    // page.
    EXPECT_EQ(fallback->headers.size(), 2u);
}

TEST(ServeAsset, RefusesForeignAddressesAMissingStartPageAndDamagedBytes) {
    using Kind = ServeRefusal::Kind;
    AssetStore store = store_of({"/index.html"});
    // The key exists but its stream is cut short, so lookup succeeds and decoding fails, giving
    // the damaged kind instead of not_found.
    store.files["/cut.js"] = std::span(kHello).first(kHello.size() - 3);
    const AppContext context = context_of(store);
    const AppContext no_start = context_of(store_of({"/app.js"}));

    // "localhost.evil" is refused as not local even though "/index.html" exists in the store.
    const auto foreign = serve_asset(context, "vintrela://localhost.evil/index.html");
    ASSERT_FALSE(foreign);
    EXPECT_EQ(foreign.error().kind, Kind::not_local);
    EXPECT_EQ(foreign.error().text, "not an address of the page");

    // With no start page, "/other" has neither its own key nor a fallback, so the refusal is
    // not_found.
    const auto none = serve_asset(no_start, "vintrela://localhost/other");
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().kind, Kind::not_found);
    EXPECT_EQ(none.error().text, "the page has no start page");

    const auto damaged = serve_asset(context, "vintrela://localhost/cut.js");
    ASSERT_FALSE(damaged);
    EXPECT_EQ(damaged.error().kind, Kind::damaged);
    EXPECT_TRUE(damaged.error().text.starts_with("brotli")) << damaged.error().text;
}

}  // namespace
}  // namespace vintrela::shell
