#include "install/xz_stream.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "base/text.h"

// The LZMA SDK's decoder (C). Its headers stay in this file: they define short global names.
extern "C" {
#include "LzmaDec.h"

// Defined by LzmaDec.c for its LZMA2 users but not declared in its header (version 9.22, which
// the build insists on): starts a new range coder and, as asked, a new dictionary and state.
void LzmaDec_InitDicAndState(CLzmaDec* p, Bool initDic, Bool initState);
}

namespace vintrela {

namespace {

// ---- the format's constants -------------------------------------------------------------------

constexpr std::uint8_t HEADER_MAGIC[6] = {0xFD, '7', 'z', 'X', 'Z', 0x00};
constexpr std::uint8_t FOOTER_MAGIC[2] = {'Y', 'Z'};
constexpr std::uint64_t HEADER_SIZE = 12;  // the stream header and the stream footer alike
constexpr std::uint8_t CHECK_NONE = 0x00;
constexpr std::uint8_t CHECK_CRC32 = 0x01;
constexpr std::uint8_t CHECK_CRC64 = 0x04;
constexpr std::uint64_t VLI_MAX = (std::uint64_t{1} << 63) - 1;
constexpr std::uint64_t UNPADDED_MIN = 5;  // a block header of 4 bytes is impossible, yet the
                                           // index may not claim less than this either
constexpr std::uint64_t FILTER_LZMA2 = 0x21;
constexpr std::uint8_t LZMA2_DICT_MAX = 40;  // property byte of the largest dictionary
constexpr unsigned LZMA2_PROPS_MAX = (4 * 5 + 4) * 9 + 8;  // pb 4, lp 4, lc 8

const char* const CORRUPT = "Compressed data is corrupt";
const char* const BAD_HEADER = "Stream header is corrupt";
const char* const BAD_FOOTER = "Stream footer is corrupt";
const char* const BAD_INDEX = "Stream index is corrupt";
const char* const BAD_BLOCK_HEADER = "Block header is corrupt";
const char* const UNSUPPORTED = "Unsupported options";

std::unexpected<XzError> fail(XzErrc code, std::string detail) {
    return std::unexpected(XzError{code, std::move(detail)});
}

std::uint32_t le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
std::uint64_t le64(const std::uint8_t* p) {
    return le32(p) | static_cast<std::uint64_t>(le32(p + 4)) << 32;
}
std::uint64_t round4(std::uint64_t n) {
    return (n + 3) & ~std::uint64_t{3};
}

std::uint32_t crc32_of(const std::uint8_t* p, std::uint64_t n) {
    return static_cast<std::uint32_t>(crc32_z(0, p, static_cast<z_size_t>(n)));
}

// CRC64 as .xz defines it (ECMA-182 polynomial, bit-reflected), eight bytes per step: table k
// gives the CRC of a byte followed by k zero bytes.
struct Crc64Tables {
    std::uint64_t t[8][256];
};
constexpr Crc64Tables make_crc64_tables() {
    Crc64Tables tables{};
    for (unsigned i = 0; i < 256; ++i) {
        std::uint64_t c = i;
        for (int bit = 0; bit < 8; ++bit) c = (c >> 1) ^ ((c & 1) ? 0xC96C5795D7870F42ull : 0);
        tables.t[0][i] = c;
    }
    for (unsigned k = 1; k < 8; ++k) {
        for (unsigned i = 0; i < 256; ++i) {
            const std::uint64_t prev = tables.t[k - 1][i];
            tables.t[k][i] = (prev >> 8) ^ tables.t[0][prev & 0xFF];
        }
    }
    return tables;
}
constexpr Crc64Tables CRC64 = make_crc64_tables();

std::uint64_t crc64_update(std::uint64_t crc, const std::uint8_t* p, std::size_t n) {
    const auto& t = CRC64.t;
    crc = ~crc;
    for (; n >= 8; p += 8, n -= 8) {
        crc ^= le64(p);
        crc = t[7][crc & 0xFF] ^ t[6][(crc >> 8) & 0xFF] ^ t[5][(crc >> 16) & 0xFF] ^
              t[4][(crc >> 24) & 0xFF] ^ t[3][(crc >> 32) & 0xFF] ^ t[2][(crc >> 40) & 0xFF] ^
              t[1][(crc >> 48) & 0xFF] ^ t[0][crc >> 56];
    }
    for (; n > 0; ++p, --n) crc = t[0][(crc ^ *p) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

// The running integrity check of one block.
struct Check {
    std::uint8_t type;
    std::uint64_t crc = 0;

    void update(const std::uint8_t* p, std::size_t n) {
        if (type == CHECK_CRC64) {
            crc = crc64_update(crc, p, n);
        } else {
            crc = crc32_z(static_cast<uLong>(crc), p, static_cast<z_size_t>(n));
        }
    }
    std::uint64_t size() const { return type == CHECK_CRC64 ? 8 : 4; }
    bool matches(const std::uint8_t* stored) const {
        return type == CHECK_CRC64 ? le64(stored) == crc : le32(stored) == crc;
    }
};

std::expected<void, XzError> refuse_check(std::uint8_t check) {
    if (check == CHECK_CRC32 || check == CHECK_CRC64) return {};
    if (check == CHECK_NONE)
        return fail(XzErrc::unsupported_check, "No integrity check; the data cannot be verified");
    return fail(XzErrc::unsupported_check, "Unsupported type of integrity check");
}

// A variable-length integer of the format at data[pos], which must end before `end`: seven
// bits a byte, low bits first, at most nine bytes, and no needless trailing zero byte.
std::optional<std::uint64_t> read_vli(const std::uint8_t* data, std::uint64_t& pos,
                                      std::uint64_t end) {
    std::uint64_t v = 0;
    for (unsigned i = 0; i < 9; ++i) {
        if (pos >= end) return std::nullopt;
        const std::uint8_t b = data[pos++];
        v |= static_cast<std::uint64_t>(b & 0x7F) << (7 * i);
        if (!(b & 0x80)) {
            if (b == 0 && i > 0) return std::nullopt;
            return v;
        }
    }
    return std::nullopt;
}

// The stream flags: a zero byte, then the check type in the low four bits.
std::optional<std::uint8_t> stream_check(const std::uint8_t* flags) {
    if (flags[0] != 0 || (flags[1] & 0xF0) != 0) return std::nullopt;
    return flags[1];
}

// One stream, found from its footer at `footer` (the footer's offset). Appends its blocks (in
// reverse order) and returns the offset of its stream header.
std::expected<std::uint64_t, XzError> read_stream(std::span<const std::uint8_t> file,
                                                  std::uint64_t footer,
                                                  std::vector<XzBlock>& reversed,
                                                  std::uint64_t& decoded, std::uint64_t limit) {
    const std::uint8_t* d = file.data();
    const std::uint8_t* f = d + footer;
    if (f[10] != FOOTER_MAGIC[0] || f[11] != FOOTER_MAGIC[1] || crc32_of(f + 4, 6) != le32(f)) {
        return fail(XzErrc::bad_footer, BAD_FOOTER);
    }
    const auto check = stream_check(f + 8);
    if (!check) return fail(XzErrc::unsupported_options, UNSUPPORTED);
    const std::uint64_t index_size = (static_cast<std::uint64_t>(le32(f + 4)) + 1) * 4;
    if (index_size > footer - HEADER_SIZE) return fail(XzErrc::bad_footer, BAD_FOOTER);

    // The index: indicator, record count, records, zero padding, CRC32.
    const std::uint64_t index = footer - index_size;
    const std::uint64_t crc_at = footer - 4;
    if (d[index] != 0x00 || crc32_of(d + index, crc_at - index) != le32(d + crc_at)) {
        return fail(XzErrc::bad_index, BAD_INDEX);
    }
    std::uint64_t pos = index + 1;
    const auto count = read_vli(d, pos, crc_at);
    if (!count) return fail(XzErrc::bad_index, BAD_INDEX);
    std::vector<std::pair<std::uint64_t, std::uint64_t>> records;
    records.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(*count, index_size / 2)));
    std::uint64_t blocks_size = 0;
    for (std::uint64_t i = 0; i < *count; ++i) {
        const auto unpadded = read_vli(d, pos, crc_at);
        if (!unpadded) return fail(XzErrc::bad_index, BAD_INDEX);
        const auto uncompressed = read_vli(d, pos, crc_at);
        if (!uncompressed || *unpadded < UNPADDED_MIN || *unpadded > (VLI_MAX & ~3ull)) {
            return fail(XzErrc::bad_index, BAD_INDEX);
        }
        // Every block lies between the stream header and the index.
        if (round4(*unpadded) > index - HEADER_SIZE - blocks_size) {
            return fail(XzErrc::bad_index, BAD_INDEX);
        }
        blocks_size += round4(*unpadded);
        if (*uncompressed > limit - decoded) {
            return fail(XzErrc::too_large,
                        fill("The archive decodes to more than {} bytes", {std::to_string(limit)}));
        }
        decoded += *uncompressed;
        records.emplace_back(*unpadded, *uncompressed);
    }
    for (; pos < crc_at; ++pos) {
        if (d[pos] != 0) return fail(XzErrc::bad_index, BAD_INDEX);
    }
    if ((pos - index) % 4 != 0) return fail(XzErrc::bad_index, BAD_INDEX);

    // The stream header, whose flags the footer repeats.
    const std::uint64_t header = index - blocks_size - HEADER_SIZE;
    const std::uint8_t* h = d + header;
    if (!std::equal(std::begin(HEADER_MAGIC), std::end(HEADER_MAGIC), h) ||
        crc32_of(h + 6, 2) != le32(h + 8)) {
        return fail(XzErrc::bad_header, BAD_HEADER);
    }
    if (h[6] != f[8] || h[7] != f[9]) return fail(XzErrc::bad_footer, BAD_FOOTER);
    if (auto checked = refuse_check(*check); !checked) return std::unexpected(checked.error());

    std::uint64_t at = index;
    for (auto it = records.rbegin(); it != records.rend(); ++it) {
        at -= round4(it->first);
        reversed.push_back(XzBlock{at, it->first, it->second, 0, *check});
    }
    return header;
}

// ---- LZMA2 over the SDK's LZMA decoder --------------------------------------------------------

void* sdk_alloc(void*, std::size_t n) {
    return std::malloc(n ? n : 1);
}
void sdk_free(void*, void* p) {
    std::free(p);
}
ISzAlloc SDK_ALLOC = {sdk_alloc, sdk_free};

// The SDK decoder's state. Its dictionary is the block's own part of the output buffer, so only
// the probability tables are allocated here.
struct LzmaState {
    CLzmaDec dec;
    LzmaState() { LzmaDec_Construct(&dec); }
    LzmaState(const LzmaState&) = delete;
    LzmaState& operator=(const LzmaState&) = delete;
    ~LzmaState() { LzmaDec_FreeProbs(&dec, &SDK_ALLOC); }

    // A dictionary reset: the dictionary starts afresh at `at`, with `room` bytes up to the end
    // of the block. No match can reach before it.
    void reset_dictionary(std::uint8_t* at, std::size_t room) {
        dec.dic = at;
        dec.dicBufSize = room;
        dec.dicPos = 0;
        LzmaDec_InitDicAndState(&dec, True, True);
    }
    // Bytes of an uncompressed chunk, already copied to the dictionary's end: the decoder
    // counts them as decoded, as LZMA's position and its distance limit need.
    void append(std::size_t n) {
        if (dec.checkDicSize == 0 && dec.prop.dicSize - dec.processedPos <= n) {
            dec.checkDicSize = dec.prop.dicSize;
        }
        dec.processedPos += static_cast<UInt32>(n);
        dec.dicPos += n;
    }
};

// Decodes the LZMA2 data `in` of one block into `out` (exactly filled), updating `check`.
// `base` is the file offset of `in`, for progress reports.
std::expected<void, XzError> decode_lzma2(std::span<const std::uint8_t> in, std::uint32_t dict_size,
                                          std::span<std::uint8_t> out, Check& check,
                                          std::uint64_t base, const XzProgress& progress) {
    LzmaState state;
    state.dec.prop.dicSize = std::max<std::uint32_t>(dict_size, 1u << 12);
    const std::uint8_t* src = in.data();
    std::size_t pos = 0;
    std::size_t done = 0;  // bytes of `out` filled
    bool need_dictionary = true;
    bool need_properties = true;
    for (;;) {
        if (pos >= in.size()) return fail(XzErrc::corrupt, CORRUPT);
        const std::uint8_t control = src[pos++];
        if (control == 0x00) break;
        if (control >= 0xE0 || control == 0x01) {
            need_dictionary = false;
            need_properties = true;
            state.reset_dictionary(out.data() + done, out.size() - done);
        } else if (need_dictionary) {
            return fail(XzErrc::corrupt, CORRUPT);
        }

        std::size_t unpacked = 0;
        std::size_t packed = 0;
        if (control >= 0x80) {
            const bool props = control >= 0xC0;
            if (in.size() - pos < (props ? 5u : 4u)) return fail(XzErrc::corrupt, CORRUPT);
            unpacked = (static_cast<std::size_t>(control & 0x1F) << 16 |
                        static_cast<std::size_t>(src[pos]) << 8 | src[pos + 1]) +
                       1;
            packed = (static_cast<std::size_t>(src[pos + 2]) << 8 | src[pos + 3]) + 1;
            pos += 4;
            if (props) {
                const unsigned p = src[pos++];
                if (p > LZMA2_PROPS_MAX || p % 9 + p / 9 % 5 > 4)
                    return fail(XzErrc::corrupt, CORRUPT);
                const std::uint32_t dict = state.dec.prop.dicSize;
                const Byte sdk_props[LZMA_PROPS_SIZE] = {
                    static_cast<Byte>(p), static_cast<Byte>(dict), static_cast<Byte>(dict >> 8),
                    static_cast<Byte>(dict >> 16), static_cast<Byte>(dict >> 24)};
                const SRes r =
                    LzmaDec_AllocateProbs(&state.dec, sdk_props, LZMA_PROPS_SIZE, &SDK_ALLOC);
                if (r == SZ_ERROR_MEM) return fail(XzErrc::out_of_memory, "Cannot allocate memory");
                if (r != SZ_OK) return fail(XzErrc::corrupt, CORRUPT);
                need_properties = false;
            } else if (need_properties) {
                return fail(XzErrc::corrupt, CORRUPT);
            }
            if (unpacked > out.size() - done || packed > in.size() - pos) {
                return fail(XzErrc::corrupt, CORRUPT);
            }
            // Every LZMA chunk starts a new range coder; bits 5 and 6 say what else restarts.
            if (control < 0xE0) LzmaDec_InitDicAndState(&state.dec, False, control >= 0xA0);
            SizeT used = packed;
            ELzmaStatus status = LZMA_STATUS_NOT_SPECIFIED;
            const std::size_t start = state.dec.dicPos;
            const SRes r = LzmaDec_DecodeToDic(&state.dec, start + unpacked, src + pos, &used,
                                               LZMA_FINISH_ANY, &status);
            // The chunk must end exactly: all its bytes used, no match running past its end,
            // and the range coder finished.
            if (r != SZ_OK || status != LZMA_STATUS_MAYBE_FINISHED_WITHOUT_MARK || used != packed ||
                state.dec.dicPos != start + unpacked) {
                return fail(XzErrc::corrupt, CORRUPT);
            }
        } else {
            if (control > 0x02) return fail(XzErrc::corrupt, CORRUPT);
            if (in.size() - pos < 2) return fail(XzErrc::corrupt, CORRUPT);
            unpacked = packed = (static_cast<std::size_t>(src[pos]) << 8 | src[pos + 1]) + 1;
            pos += 2;
            if (unpacked > out.size() - done || packed > in.size() - pos) {
                return fail(XzErrc::corrupt, CORRUPT);
            }
            std::memcpy(out.data() + done, src + pos, unpacked);
            state.append(unpacked);
        }
        check.update(out.data() + done, unpacked);
        done += unpacked;
        pos += packed;
        if (progress) progress(base + pos);
    }
    // The end marker closes the block's compressed data, which the index measured.
    if (pos != in.size() || done != out.size()) return fail(XzErrc::corrupt, CORRUPT);
    return {};
}

// Decodes one block: its header, its LZMA2 data, its padding and its check.
std::expected<void, XzError> decode_block(std::span<const std::uint8_t> file, const XzBlock& b,
                                          std::span<std::uint8_t> out, const XzProgress& progress) {
    const std::uint8_t* d = file.data();
    const std::uint64_t at = b.offset;
    Check check{b.check};
    if (d[at] == 0x00)
        return fail(XzErrc::bad_block_header,
                    BAD_BLOCK_HEADER);  // an index where a block should be
    const std::uint64_t header_size = (static_cast<std::uint64_t>(d[at]) + 1) * 4;
    if (header_size + check.size() >= b.unpadded_size)
        return fail(XzErrc::bad_block_header, BAD_BLOCK_HEADER);
    const std::uint64_t header_end = at + header_size - 4;
    if (crc32_of(d + at, header_size - 4) != le32(d + header_end)) {
        return fail(XzErrc::bad_block_header, BAD_BLOCK_HEADER);
    }
    const std::uint8_t flags = d[at + 1];
    if ((flags & 0x3C) != 0) return fail(XzErrc::unsupported_options, UNSUPPORTED);
    if ((flags & 0x03) != 0)
        return fail(XzErrc::unsupported_filter,
                    "Unsupported filter chain: only LZMA2 is supported");
    const std::uint64_t compressed = b.unpadded_size - header_size - check.size();
    std::uint64_t pos = at + 2;
    if (flags & 0x40) {
        const auto size = read_vli(d, pos, header_end);
        if (!size) return fail(XzErrc::bad_block_header, BAD_BLOCK_HEADER);
        if (*size != compressed)
            return fail(XzErrc::index_mismatch, "Block does not match the stream index");
    }
    if (flags & 0x80) {
        const auto size = read_vli(d, pos, header_end);
        if (!size) return fail(XzErrc::bad_block_header, BAD_BLOCK_HEADER);
        if (*size != b.uncompressed_size) {
            return fail(XzErrc::index_mismatch, "Block does not match the stream index");
        }
    }
    const auto filter = read_vli(d, pos, header_end);
    const auto props_size = read_vli(d, pos, header_end);
    if (!filter || !props_size) return fail(XzErrc::bad_block_header, BAD_BLOCK_HEADER);
    if (*filter != FILTER_LZMA2) {
        return fail(XzErrc::unsupported_filter,
                    "Unsupported filter chain: only LZMA2 is supported");
    }
    if (*props_size != 1 || pos >= header_end)
        return fail(XzErrc::unsupported_options, UNSUPPORTED);
    const std::uint8_t dict_byte = d[pos++];
    if (dict_byte > LZMA2_DICT_MAX) return fail(XzErrc::unsupported_options, UNSUPPORTED);
    for (; pos < header_end; ++pos) {
        if (d[pos] != 0) return fail(XzErrc::unsupported_options, UNSUPPORTED);
    }
    const std::uint32_t dict_size =
        dict_byte == LZMA2_DICT_MAX ? 0xFFFFFFFFu : (2u | (dict_byte & 1u)) << (dict_byte / 2 + 11);

    const std::uint64_t data = at + header_size;
    if (progress) progress(data);
    if (auto decoded =
            decode_lzma2(file.subspan(data, compressed), dict_size, out, check, data, progress);
        !decoded) {
        return decoded;
    }
    std::uint64_t p = data + compressed;
    for (; p < at + round4(header_size + compressed); ++p) {
        if (d[p] != 0) return fail(XzErrc::corrupt, CORRUPT);
    }
    if (!check.matches(d + p)) {
        return fail(XzErrc::check_mismatch, check.type == CHECK_CRC64
                                                ? "CRC64 of the decoded data does not match"
                                                : "CRC32 of the decoded data does not match");
    }
    return {};
}

}  // namespace

std::expected<XzLayout, XzError> read_xz_layout(std::span<const std::uint8_t> file,
                                                std::uint64_t limit) {
    const std::uint64_t n = file.size();
    if (n < HEADER_SIZE ||
        !std::equal(std::begin(HEADER_MAGIC), std::end(HEADER_MAGIC), file.data())) {
        return fail(XzErrc::not_xz, "File format not recognized");
    }
    // Streams and padding come in whole four-byte words.
    if (n % 4 != 0) {
        return fail(XzErrc::truncated, "The file is cut short or has data after its end");
    }
    XzLayout layout;
    std::vector<XzBlock> reversed;
    std::uint64_t decoded = 0;
    std::uint64_t pos = n;
    while (pos > 0) {
        // Stream padding: zero words after a stream. The file starts with a stream header, so
        // this never runs to its start.
        while (pos >= 4 && le32(file.data() + pos - 4) == 0) {
            pos -= 4;
            layout.padding += 4;
        }
        if (pos < 2 * HEADER_SIZE) {
            return fail(XzErrc::truncated, "The file is cut short or has data after its end");
        }
        auto start = read_stream(file, pos - HEADER_SIZE, reversed, decoded, limit);
        if (!start) return std::unexpected(start.error());
        pos = *start;
        ++layout.streams;
    }
    layout.file = file;
    layout.blocks.assign(reversed.rbegin(), reversed.rend());
    std::uint64_t out = 0;
    for (auto& b : layout.blocks) {
        b.output_offset = out;
        out += b.uncompressed_size;
    }
    layout.decoded_size = out;
    return layout;
}

std::expected<void, XzError> decode_xz(const XzLayout& layout, std::span<std::uint8_t> out,
                                       const XzProgress& progress) {
    if (out.size() != layout.decoded_size) {
        return fail(XzErrc::wrong_buffer, "The output buffer does not have the decoded size");
    }
    for (const auto& b : layout.blocks) {
        if (progress) progress(b.offset);
        auto decoded = decode_block(layout.file, b,
                                    out.subspan(static_cast<std::size_t>(b.output_offset),
                                                static_cast<std::size_t>(b.uncompressed_size)),
                                    progress);
        if (!decoded) return decoded;
    }
    if (progress) progress(layout.file.size());
    return {};
}

}  // namespace vintrela
