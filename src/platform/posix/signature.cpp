/*
 * Decides whether a file counts as Microsoft-signed by its content alone: its SHA-256, read
 * through the held descriptor and written as lowercase hex, must equal one whole line of
 * trust/microsoft-signed.txt under the machine root.
 */
#include "platform/signature.h"

#include <openssl/evp.h>
#include <sys/types.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <fstream>
#include <vector>

#include "platform/env.h"
#include "platform/posix/host_seams.h"

namespace vintrela::platform {

namespace {

// The digest of the whole file behind `fd`, read from its start whatever its offset.
std::optional<std::string> sha256_hex(int fd) {
    if (fd < 0) return std::nullopt;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    if (!ctx || !EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr)) {
        EVP_MD_CTX_free(ctx);
        return std::nullopt;
    }
    std::vector<char> chunk(1 << 16);
    bool ok = true;
    for (off_t at = 0; ok;) {
        const ssize_t n = ::pread(fd, chunk.data(), chunk.size(), at);
        // An interrupted read is retried at the same offset, a zero read ends the file, and any
        // other failure makes the digest fail.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        ok = EVP_DigestUpdate(ctx, chunk.data(), static_cast<std::size_t>(n)) == 1;
        at += n;
    }
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    ok = ok && EVP_DigestFinal_ex(ctx, digest.data(), &length) == 1;
    EVP_MD_CTX_free(ctx);
    if (!ok) return std::nullopt;
    static constexpr char hex[] = "0123456789abcdef";
    std::string text;
    // Two hex digits per byte, high nibble first, so SHA-256's 32 bytes give 64 characters.
    for (unsigned int i = 0; i < length; ++i) {
        text += hex[digest[i] >> 4];
        text += hex[digest[i] & 0xf];
    }
    return text;
}

}  // namespace

std::expected<void, std::string> check_microsoft_signature(const HeldFile& file) {
    const auto digest = sha256_hex(static_cast<int>(file.native()));
    if (!digest) return std::unexpected("the file cannot be read");
    std::ifstream trusted(machine_root() / "trust" / "microsoft-signed.txt");
    // A missing or unreadable list gives no lines, so the file is refused; a line matches only if
    // it equals the digest exactly.
    for (std::string line; std::getline(trusted, line);) {
        if (line == *digest) return {};
    }
    return std::unexpected("the file is not signed by Microsoft");
}

}  // namespace vintrela::platform
