// The byte work of serving the page: brotli decoding and the script digests. Only a shell with a
// web view serves the page, so only such a build carries these libraries.
#include <brotli/decode.h>
#include <openssl/evp.h>

#include <array>

#include "shell/assets.h"

namespace vintrela::shell {

std::expected<std::vector<std::uint8_t>, std::string> decode_asset(
    std::span<const std::uint8_t> stored) {
    // Default allocators are used; a null state means the decoder could not be made.
    BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    if (!state) return std::unexpected(std::string("cannot start the brotli decoder"));
    std::vector<std::uint8_t> out;
    std::array<std::uint8_t, 16384> chunk;
    const std::uint8_t* next_in = stored.data();
    std::size_t avail_in = stored.size();
    BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
    // The whole stream is fed at once. The loop runs while the decoder only wants more room,
    // emptying the 16 KiB chunk into out after each call, so output of any size is collected.
    while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
        std::uint8_t* next_out = chunk.data();
        std::size_t avail_out = chunk.size();
        result = BrotliDecoderDecompressStream(state, &avail_in, &next_in, &avail_out, &next_out,
                                               nullptr);
        // next_out has moved past the bytes written in this call, so [chunk, next_out) is exactly
        // this round's output.
        out.insert(out.end(), chunk.data(), next_out);
    }
    std::string error;
    // The error text is read from the state before it is destroyed. Success with input still
    // unread means bytes after the stream's end, which is refused as well.
    if (result == BROTLI_DECODER_RESULT_ERROR)
        error =
            std::string("brotli: ") + BrotliDecoderErrorString(BrotliDecoderGetErrorCode(state));
    else if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT)
        error = "brotli: the stream ends early";
    else if (avail_in != 0)
        error = "brotli: bytes after the end of the stream";
    BrotliDecoderDestroyInstance(state);
    if (!error.empty()) return std::unexpected(error);
    return out;
}

std::string sha256_source(std::span<const std::uint8_t> bytes) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr);
    // A 32-byte digest gives 44 Base64 characters plus a terminator, so 64 slots are enough;
    // written excludes the terminator, and 8 + 44 + 1 makes the 53 characters.
    std::array<unsigned char, 64> base64{};
    const int written = EVP_EncodeBlock(base64.data(), digest.data(), static_cast<int>(length));
    return "'sha256-" + std::string(reinterpret_cast<const char*>(base64.data()), written) + "'";
}

}  // namespace vintrela::shell
