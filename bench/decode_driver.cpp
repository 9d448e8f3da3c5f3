// Decodes an .xz file into one buffer of its decoded size, with our XZ layer or with liblzma,
// and prints the decoding time and the process's peak resident memory, for bench/decode.sh.
// Each decoder runs in a process of its own, so that each peak is its own.
//
//   vintrela_decode_bench ours|liblzma FILE.xz EXPECTED_FILE
#include <lzma.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "install/xz_stream.h"

namespace {

std::vector<std::uint8_t> read_file(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// liblzma as the program uses it today: one stream decoder, the whole output buffer offered.
bool liblzma_decode(const std::vector<std::uint8_t>& in, std::vector<std::uint8_t>& out) {
    lzma_stream s = LZMA_STREAM_INIT;
    if (lzma_stream_decoder(&s, UINT64_MAX, LZMA_TELL_NO_CHECK) != LZMA_OK) return false;
    s.next_in = in.data();
    s.avail_in = in.size();
    s.next_out = out.data();
    s.avail_out = out.size();
    const lzma_ret r = lzma_code(&s, LZMA_FINISH);
    const bool ok = r == LZMA_STREAM_END && s.avail_out == 0;
    lzma_end(&s);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4 || (std::strcmp(argv[1], "ours") != 0 && std::strcmp(argv[1], "liblzma") != 0)) {
        std::fprintf(stderr, "usage: vintrela_decode_bench ours|liblzma FILE.xz EXPECTED_FILE\n");
        return 2;
    }
    const bool ours = std::strcmp(argv[1], "ours") == 0;
    const std::vector<std::uint8_t> xz = read_file(argv[2]);

    // Both fill one buffer of the decoded size, taken from the index; its creation is not timed.
    const auto sized = vintrela::read_xz_layout(xz);
    if (!sized) {
        std::fprintf(stderr, "decode failed: %s\n", sized.error().detail.c_str());
        return 1;
    }
    std::vector<std::uint8_t> out(static_cast<std::size_t>(sized->decoded_size));

    const auto start = std::chrono::steady_clock::now();
    std::size_t reports = 0;
    bool ok = true;
    if (ours) {
        const auto layout = vintrela::read_xz_layout(xz);
        const auto decoded =
            layout ? vintrela::decode_xz(*layout, out, [&](std::uint64_t) { ++reports; })
                   : std::expected<void, vintrela::XzError>(std::unexpected(layout.error()));
        if (!decoded) std::fprintf(stderr, "decode failed: %s\n", decoded.error().detail.c_str());
        ok = decoded.has_value();
    } else {
        ok = liblzma_decode(xz, out);
    }
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    if (!ok) return 1;
    // Checked after the measurement, so that the expected file counts in neither.
    if (out != read_file(argv[3])) {
        std::fprintf(stderr, "decode gave other bytes than %s\n", argv[3]);
        return 1;
    }
    std::printf("decode_seconds=%.3f reports=%zu peak_rss_mib=%.1f\n", took.count(), reports,
                static_cast<double>(ru.ru_maxrss) / 1024.0);
    return 0;
}
