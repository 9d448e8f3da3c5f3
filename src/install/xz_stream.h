#pragma once
// Decoding an .xz file held in memory: one or more streams, each of blocks with one LZMA2
// filter, an index and a footer, with stream padding between and after them. LZMA itself is
// the LZMA SDK's reference decoder; the container, LZMA2's chunks and the checks are ours.
//
// Decoding takes two calls. `read_xz_layout` reads every stream's footer, index and header from
// the end of the file, so that the decoded size is known (and held against a limit) before
// anything is allocated. `decode_xz` then decodes all blocks in file order into one buffer of
// exactly that size, which also serves as the LZMA dictionary: nothing else of size is
// allocated. Every field the format defines is checked: magic bytes, reserved bits, header and
// index CRC32s, the block check, the index against the blocks, the footer against the header.
// Integrity checks: CRC32 and CRC64 are verified; a stream without a check, with SHA-256 or with
// a reserved check type is refused, since its data could not be verified here.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vintrela {

// The largest decoded size accepted: far above the product archive (about 32 MB), and low
// enough that a damaged index cannot make the program ask for an absurd buffer.
inline constexpr std::uint64_t XZ_DECODED_LIMIT = std::uint64_t{1} << 30;

// One block as its stream's index describes it.
struct XzBlock {
    std::uint64_t offset = 0;             // of its block header in the file
    std::uint64_t unpadded_size = 0;      // header, compressed data and check
    std::uint64_t uncompressed_size = 0;  // bytes it decodes to
    std::uint64_t output_offset = 0;      // where those bytes go in the decoded buffer
    std::uint8_t check = 0;               // its stream's check type (1 CRC32, 4 CRC64)
};

// Where everything lies in an .xz file, as its indexes say.
struct XzLayout {
    std::span<const std::uint8_t> file;
    std::vector<XzBlock> blocks;  // in file order
    std::uint64_t decoded_size = 0;
    std::size_t streams = 0;    // how many streams the file holds
    std::uint64_t padding = 0;  // bytes of stream padding between and after them
};

// Told how many bytes of the file the decoder has worked through so far; called after every
// header and every LZMA2 chunk (at most 64 KiB apart), rising to the file's size.
using XzProgress = std::function<void(std::uint64_t consumed)>;

// Why a file cannot be decoded. The decoder names the fault; what the user reads is made by the
// caller (the payload), which puts the detail into its own message.
enum class XzErrc {
    not_xz,             // no stream header magic at the start
    truncated,          // cut short, or data after the end
    bad_header,         // a stream header that fails its checks
    bad_footer,         // a stream footer that fails its checks
    bad_index,          // an index that fails its checks
    bad_block_header,   // a block header that fails its checks
    unsupported_check,  // no check, SHA-256 or a reserved check type
    unsupported_options,
    unsupported_filter,  // a filter chain other than LZMA2 alone
    index_mismatch,      // a block whose sizes differ from its index record
    corrupt,             // compressed data that does not decode
    check_mismatch,      // decoded data that fails its CRC32 or CRC64
    too_large,           // decodes to more than the limit
    wrong_buffer,        // an output buffer of another size than the decoded size
    out_of_memory,
};

struct XzError {
    XzErrc code;
    std::string detail;  // the fault in English, as the format's tools word it
};

// Reads the streams' footers, indexes and headers of `file`, which must outlive the layout;
// fails when it is not a well-formed .xz file, uses an unsupported check, or decodes to more
// than `limit` bytes.
std::expected<XzLayout, XzError> read_xz_layout(std::span<const std::uint8_t> file,
                                                std::uint64_t limit = XZ_DECODED_LIMIT);

// Decodes every block of `layout` into `out`, whose size must be layout.decoded_size. On an
// error `out` holds partial data and must not be used.
std::expected<void, XzError> decode_xz(const XzLayout& layout, std::span<std::uint8_t> out,
                                       const XzProgress& progress = {});

}  // namespace vintrela
