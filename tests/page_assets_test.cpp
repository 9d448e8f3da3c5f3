/*
 * Tests the page assets compiled into the program. The checks confirm that the store holds exactly
 * the six files under ui/, keyed by their URL path, and that each Brotli stream decodes byte for
 * byte to its file. They also check that the two script hashes are the SHA-256 source expressions
 * of app.js and then i18n.js. The decoding uses the Brotli library directly, and the hashing uses
 * OpenSSL.
 */
#include "main/page_assets.h"

#include <brotli/decode.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <fstream>
#include <iterator>
#include <set>

namespace vintrela {
namespace {

const std::filesystem::path kPage = std::filesystem::path(VINTRELA_SOURCE_DIR) / "ui";

std::vector<std::uint8_t> read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The reference decoder, independent of the shell's: the whole stream in one call.
std::optional<std::vector<std::uint8_t>> brotli_decode(std::span<const std::uint8_t> in,
                                                       std::size_t expected) {
    // BrotliDecoderDecompress fails when the output does not fit. The extra byte lets a stream
    // that is exactly one byte too long decode, so the comparison with the file catches it, while
    // a longer one returns nullopt.
    std::vector<std::uint8_t> out(expected + 1);  // room for one byte too many
    std::size_t size = out.size();
    if (BrotliDecoderDecompress(in.size(), in.data(), &size, out.data()) !=
        BROTLI_DECODER_RESULT_SUCCESS)
        return std::nullopt;
    // The decoder sets size to the number of bytes it actually wrote.
    out.resize(size);
    return out;
}

std::string sha256_source_of(const std::vector<std::uint8_t>& bytes) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(bytes.data(), bytes.size(), digest);
    unsigned char b64[64] = {};
    // A 32-byte digest encodes to 44 Base64 characters, one of them "=". The quoted result is
    // therefore 53 characters long, and the buffer of 64 has room for that and the NUL that
    // EVP_EncodeBlock adds.
    const int n = EVP_EncodeBlock(b64, digest, sizeof digest);
    return "'sha256-" + std::string(reinterpret_cast<char*>(b64), n) + "'";
}

TEST(EmbeddedPage, HoldsExactlyTheSixPageFiles) {
    const shell::AssetStore store = embedded_page_assets();
    std::set<std::string> keys;
    for (const auto& [key, stored] : store.files) keys.insert(key);
    EXPECT_EQ(keys, (std::set<std::string>{"/index.html", "/app.js", "/i18n.js", "/style.css",
                                           "/fonts/unbounded-latin-wght-normal.woff2",
                                           "/fonts/unbounded-cyrillic-wght-normal.woff2"}));
    ASSERT_EQ(store.inline_hashes.size(), 1u);
    ASSERT_TRUE(store.inline_hashes.contains("/index.html"));
    // index.html has its entry, but that entry holds no hashes.
    EXPECT_TRUE(store.inline_hashes.at("/index.html").empty());
}

TEST(EmbeddedPage, EveryStreamDecodesToThePageFileByteForByte) {
    const shell::AssetStore store = embedded_page_assets();
    for (const auto& [key, stored] : store.files) {
        // The leading "/" is dropped because joining an absolute path would replace kPage instead
        // of going under it.
        const auto original = read_file(kPage / key.substr(1));
        ASSERT_FALSE(original.empty()) << key;
        const auto decoded = brotli_decode(stored, original.size());
        ASSERT_TRUE(decoded) << key;
        EXPECT_EQ(*decoded, original) << key;
        // Compressed, not copied: the text files shrink, a font gains only the framing.
        if (key.starts_with("/fonts/")) {
            EXPECT_EQ(stored.size(), original.size() + 4) << key;
        } else {
            // A text file must shrink to under half its size, and a font must be exactly 4 bytes
            // larger than its file.
            EXPECT_LT(stored.size(), original.size() / 2) << key;
        }
    }
}

TEST(EmbeddedPage, ScriptHashesAreThoseOfAppJsThenI18nJs) {
    const shell::AssetStore store = embedded_page_assets();
    ASSERT_EQ(store.script_hashes.size(), 2u);
    EXPECT_EQ(store.script_hashes[0], sha256_source_of(read_file(kPage / "app.js")));
    EXPECT_EQ(store.script_hashes[1], sha256_source_of(read_file(kPage / "i18n.js")));
    for (const auto& h : store.script_hashes) EXPECT_EQ(h.size(), 53u) << h;
}

}  // namespace
}  // namespace vintrela
