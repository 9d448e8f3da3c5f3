#include "install/payload.h"

#include <lzma.h>
#include <zip.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "base/text.h"
#include "install/payload_memory.h"
#include "install/zip_directory.h"
#include "payload_size.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/path_text.h"

// Bounds of the embedded XZ stream (the assembler file of the payload build).
extern "C" const std::uint8_t vintrela_payload_start[];
extern "C" const std::uint8_t vintrela_payload_end[];

namespace vintrela {
namespace fs = std::filesystem;

namespace {

constexpr std::size_t READ_LIMIT = 262'144;
// Compressed bytes handed to the decoder per read; sets how often "unpack" is reported.
constexpr std::size_t INPUT_CHUNK = 65'536;
constexpr std::uint64_t DECODE_SLACK = 1'048'576;

// ---- the XZ stream ----------------------------------------------------------------------------

std::string lzma_text(lzma_ret r) {
    switch (r) {
        case LZMA_MEM_ERROR:
            return "Cannot allocate memory";
        case LZMA_MEMLIMIT_ERROR:
            return "Memory usage limit reached";
        case LZMA_FORMAT_ERROR:
            return "File format not recognized";
        case LZMA_OPTIONS_ERROR:
            return "Unsupported options";
        case LZMA_DATA_ERROR:
            return "Compressed data is corrupt";
        case LZMA_BUF_ERROR:
            return "Unexpected end of input";
        case LZMA_NO_CHECK:
            return "No integrity check; the data cannot be verified";
        case LZMA_UNSUPPORTED_CHECK:
            return "Unsupported type of integrity check";
        default:
            return fill("Internal error (bug) {}", {std::to_string(static_cast<int>(r))});
    }
}

// Decodes the one XZ stream that `reader` hands out. Every check of the format counts: headers,
// LZMA2 data, the block's integrity check, the index and the footer; a stream without a check,
// bytes after the stream or a stream cut short are errors too.
std::optional<std::string> decode_stream(PayloadReader& reader, DecodeBuffer& out) {
    DecoderMemory memory;
    memory.expected = out.capacity();
    const lzma_allocator allocator{&DecoderMemory::alloc, &DecoderMemory::free, &memory};
    lzma_stream strm = LZMA_STREAM_INIT;
    strm.allocator = &allocator;
    lzma_ret r =
        lzma_stream_decoder(&strm, UINT64_MAX, LZMA_TELL_NO_CHECK | LZMA_TELL_UNSUPPORTED_CHECK);
    if (r != LZMA_OK) return lzma_text(r);
    // Released on every path, before the archive is opened: the dictionary is the largest
    // allocation of the whole install.
    struct End {
        lzma_stream* s;
        ~End() { lzma_end(s); }
    } end{&strm};

    std::vector<std::uint8_t> in(INPUT_CHUNK);
    bool input_done = false;
    for (;;) {
        if (strm.avail_in == 0 && !input_done) {
            const std::size_t n = reader.read(in);
            strm.next_in = in.data();
            strm.avail_in = n;
            input_done = n == 0;
        }
        if (out.size == out.capacity() &&
            !out.reserve(std::max<std::size_t>(out.capacity() * 2, 1 << 20))) {
            return lzma_text(LZMA_MEM_ERROR);
        }
        // All the room left, so that the decoder copies straight into the buffer.
        strm.next_out = out.block.data + out.size;
        strm.avail_out = out.capacity() - out.size;
        r = lzma_code(&strm, input_done ? LZMA_FINISH : LZMA_RUN);
        out.size = out.capacity() - strm.avail_out;
        if (r == LZMA_STREAM_END) break;
        if (r != LZMA_OK) return lzma_text(r);
    }
    // Nothing may follow the stream: not in the chunk at hand, not in the reader.
    std::uint8_t probe[1];
    if (strm.avail_in != 0 || reader.read(probe) != 0) {
        return std::string("Unexpected data after the end of the stream");
    }
    return std::nullopt;
}

// ---- the ZIP archive and its entries -------------------------------------------------------

struct ZipCloser {
    void operator()(zip_t* z) const { zip_discard(z); }
};
struct ZipFileCloser {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};

std::string zip_code_text(int code) {
    zip_error_t e;
    zip_error_init_with_code(&e, code);
    std::string text = zip_error_strerror(&e);
    zip_error_fini(&e);
    return text;
}

// Reads the whole content of an open entry into a buffer of its declared size; the entry's
// size and CRC-32 are checked with the system's own texts.
std::expected<Block, std::string> read_entry(zip_file_t* f, std::uint64_t declared,
                                             std::uint32_t crc, bool has_crc) {
    Block buf;
    if (declared > SIZE_MAX || !buf.allocate(static_cast<std::size_t>(declared))) {
        return std::unexpected(zip_code_text(ZIP_ER_MEMORY));
    }
    std::uint64_t got = 0;
    const auto failed = [&]() -> std::string {
        // The reader notices a bad checksum or size only at the end; say which it was.
        if (has_crc && lzma_crc32(buf.data, got, 0) != crc) return "Invalid checksum";
        return zip_file_strerror(f);
    };
    while (got < declared) {
        const zip_int64_t n = zip_fread(f, buf.data + got, declared - got);
        if (n < 0) return std::unexpected(failed());
        if (n == 0) break;
        got += static_cast<std::uint64_t>(n);
    }
    // One more byte tells a longer content; at the end the reader checks the CRC-32.
    std::uint8_t extra[1];
    const zip_int64_t n = zip_fread(f, extra, 1);
    if (n > 0)
        return std::unexpected(std::string("File is larger than its declared uncompressed size"));
    if (n < 0) return std::unexpected(failed());
    if (got != declared) {
        if (has_crc && lzma_crc32(buf.data, got, 0) != crc) {
            return std::unexpected(std::string("Invalid checksum"));
        }
        return std::unexpected(zip_code_text(ZIP_ER_INCONS));
    }
    // The reader checks nothing for an empty entry.
    if (declared == 0 && has_crc && crc != 0)
        return std::unexpected(std::string("Invalid checksum"));
    return buf;
}

// True when `inner` (resolved) lies inside `outer` (resolved) or is it.
bool within(const fs::path& outer, const fs::path& inner) {
    auto o = outer.begin();
    auto i = inner.begin();
    for (; o != outer.end(); ++o, ++i) {
        if (o->empty()) continue;  // a trailing separator
        if (i == inner.end() || *o != *i) return false;
    }
    return true;
}

// Creates the folders of `rel` under `folder` one by one, each checked once: a folder that is
// a link must lead to a place inside the install folder, whose resolved form is `real_folder`.
// `folders` maps each folder checked so far to whether this unpack made it; nothing else can
// stand in a folder just made, which spares looking. The error text, when one stops it.
std::optional<std::string> make_parent(const fs::path& folder, const fs::path& real_folder,
                                       const fs::path& rel, std::map<fs::path, bool>& folders) {
    fs::path dir = folder;
    bool in_new = false;
    for (const auto& part : rel) {
        dir /= part;
        if (auto it = folders.find(dir); it != folders.end()) {
            in_new = it->second;
            continue;
        }
        std::error_code ec;
        if (in_new && fs::create_directory(dir, ec)) {
            folders.emplace(dir, true);
            continue;
        }
        const auto st = fs::symlink_status(dir, ec);
        bool ready = fs::is_directory(st);
        bool made = false;
        if (!fs::exists(st)) {
            made = ready = fs::create_directory(dir, ec);
            if (ec) return platform::io_error(ec).text;
        } else if (fs::is_symlink(st)) {
            const fs::path real = fs::canonical(dir, ec);
            if (ec) return platform::io_error(ec).text;
            if (!within(real_folder, real)) {
                return std::string("ссылка ведёт за пределы папки установки");
            }
        }
        if (!ready && !fs::is_directory(dir, ec)) {
            // Something else stands here; the system says what is wrong with it.
            fs::create_directories(folder / rel, ec);
            return platform::io_error(ec ? ec : std::make_error_code(std::errc::not_a_directory))
                .text;
        }
        folders.emplace(dir, made);
        in_new = made;
    }
    return std::nullopt;
}

std::optional<std::string> write_entries(zip_t* za, std::span<const std::uint8_t> zip_bytes,
                                         std::uint64_t total_size, const fs::path& folder,
                                         const ProgressSink& sink, const Sleeper& sleep) {
    const zip_int64_t count = zip_get_num_entries(za, 0);
    const auto raw = raw_entry_names(zip_bytes, static_cast<std::uint64_t>(count));
    const double total = static_cast<double>(std::max<std::uint64_t>(total_size, 1));
    std::uint64_t written = 0;

    // Links already in the folder must not carry a write outside it.
    std::error_code ec;
    const fs::path real_folder = fs::weakly_canonical(folder, ec);
    std::map<fs::path, bool> folders;  // checked already: made by this unpack?

    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        std::unique_ptr<zip_file_t, ZipFileCloser> f(zip_fopen_index(za, index, 0));
        if (!f) return std::string(zip_strerror(za));
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(za, index, 0, &st) != 0) return std::string(zip_strerror(za));
        // The archive holds stored and deflate entries only; the reader would inflate others
        // (bzip2, xz, zstd ...) that the windows build's own reader does not know.
        if (!(st.valid & ZIP_STAT_COMP_METHOD) ||
            (st.comp_method != ZIP_CM_STORE && st.comp_method != ZIP_CM_DEFLATE)) {
            return zip_code_text(ZIP_ER_COMPNOTSUPP);
        }

        const char* reader_name = zip_get_name(za, index, ZIP_FL_ENC_RAW);
        if (!reader_name) return std::string(zip_strerror(za));
        std::string_view name = reader_name;
        if (!raw.empty()) {
            std::string blanked(raw[static_cast<std::size_t>(i)]);
            std::replace(blanked.begin(), blanked.end(), '\0', ' ');
            if (blanked == name) name = raw[static_cast<std::size_t>(i)];
        }

        const auto rel = safe_relative_path(name);
        if (!rel) continue;
        if (name.ends_with('/') || name.ends_with('\\')) continue;

        const std::string shown = shown_name(*rel);
        const fs::path target = folder / *rel;
        const fs::path parent = target.parent_path();
        if (!folders.contains(parent)) {
            if (auto err = make_parent(folder, real_folder, rel->parent_path(), folders)) {
                return fill("{}: {}", {platform::display_path(parent), *err});
            }
        }

        const std::uint64_t declared = (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
        auto content = read_entry(f.get(), declared, st.crc, (st.valid & ZIP_STAT_CRC) != 0);
        f.reset();
        if (!content) return content.error();

        // A link standing at the target would redirect the write; the file replaces it. In a
        // folder that this unpack made, nothing stood before.
        const auto made = folders.find(parent);
        if ((made == folders.end() || !made->second) &&
            fs::is_symlink(fs::symlink_status(target, ec))) {
            if (auto gone = platform::remove_file(target); !gone) {
                return fill("Не удалось записать {}: {}", {shown, gone.error().text});
            }
        }
        const std::span<const std::byte> bytes(reinterpret_cast<const std::byte*>(content->data),
                                               static_cast<std::size_t>(declared));
        auto done = retry_io([&] { return platform::write_file(target, bytes); }, sleep);
        if (!done) return fill("Не удалось записать {}: {}", {shown, done.error().text});

        written += declared;
        if (sink)
            sink(Progress{"files", static_cast<double>(written) * 0.55 / total + 0.35, shown});
    }
    return std::nullopt;
}

}  // namespace

std::span<const std::uint8_t> payload_bytes() {
    return {vintrela_payload_start,
            static_cast<std::size_t>(vintrela_payload_end - vintrela_payload_start)};
}

std::string_view payload_size_text() {
    return PAYLOAD_SIZE;
}

std::uint64_t payload_size() {
    const std::string_view t = payload_size_text();
    if (t.empty()) return 0;
    std::uint64_t v = 0;
    for (char c : t) {
        if (c < '0' || c > '9') return 0;
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return v;
}

std::size_t PayloadReader::read(std::span<std::uint8_t> buf) {
    const std::uint64_t n = std::min<std::uint64_t>({len - pos, buf.size(), READ_LIMIT});
    if (n > 0) std::memcpy(buf.data(), data + pos, static_cast<std::size_t>(n));
    pos += n;
    if (sink && *sink) {
        (*sink)(Progress{
            "unpack",
            static_cast<double>(pos) / static_cast<double>(std::max<std::uint64_t>(len, 1)) * 0.35,
            ""});
    }
    return static_cast<std::size_t>(n);
}

std::optional<std::string> unpack_archive(std::span<const std::uint8_t> xz,
                                          std::uint64_t total_size, const fs::path& folder,
                                          const ProgressSink& sink, const Sleeper& sleep) {
    DecodeBuffer decoded;
    if (!decoded.reserve(static_cast<std::size_t>(total_size + DECODE_SLACK))) {
        return fill("Архив программы повреждён: {}", {lzma_text(LZMA_MEM_ERROR)});
    }
    PayloadReader reader{xz.data(), xz.size(), &sink, 0};
    if (auto err = decode_stream(reader, decoded)) {
        return fill("Архив программы повреждён: {}", {*err});
    }

    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* src = zip_source_buffer_create(decoded.block.data, decoded.size, 0, &error);
    if (!src) {
        std::string text = zip_error_strerror(&error);
        zip_error_fini(&error);
        return fill("Архив программы повреждён: {}", {text});
    }
    std::unique_ptr<zip_t, ZipCloser> za(zip_open_from_source(src, ZIP_RDONLY, &error));
    if (!za) {
        zip_source_free(src);
        std::string text = zip_error_strerror(&error);
        zip_error_fini(&error);
        return fill("Архив программы повреждён: {}", {text});
    }
    zip_error_fini(&error);
    return write_entries(za.get(), {decoded.block.data, decoded.size}, total_size, folder, sink,
                         sleep);
}

std::optional<std::string> unpack_payload(const fs::path& folder, const ProgressSink& sink) {
    return unpack_archive(payload_bytes(), payload_size(), folder, sink);
}

}  // namespace vintrela
