#include "platform/signature.h"

#include <openssl/evp.h>

#include <array>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/env.h"

namespace vintrela::platform {

namespace {

std::optional<std::string> sha256_hex(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    if (!ctx || !EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr)) {
        EVP_MD_CTX_free(ctx);
        return std::nullopt;
    }
    std::vector<char> chunk(1 << 16);
    bool ok = true;
    while (ok && in) {
        in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        ok = EVP_DigestUpdate(ctx, chunk.data(), static_cast<std::size_t>(in.gcount())) == 1;
    }
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    ok = ok && in.eof() && EVP_DigestFinal_ex(ctx, digest.data(), &length) == 1;
    EVP_MD_CTX_free(ctx);
    if (!ok) return std::nullopt;
    static constexpr char hex[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        text += hex[digest[i] >> 4];
        text += hex[digest[i] & 0xf];
    }
    return text;
}

}  // namespace

std::optional<std::string> check_microsoft_signature(const std::filesystem::path& file) {
    const auto digest = sha256_hex(file);
    if (!digest) return "the file cannot be read";
    std::ifstream trusted(machine_root() / "trust" / "microsoft-signed.txt");
    for (std::string line; std::getline(trusted, line);) {
        if (line == *digest) return std::nullopt;
    }
    return "the file is not signed by Microsoft";
}

}  // namespace vintrela::platform
