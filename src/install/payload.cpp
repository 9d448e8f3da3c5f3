#include "install/payload.h"

#include <lzma.h>
#include <zip.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "base/text.h"
#include "payload_size.h"
#include "platform/error.h"
#include "platform/files.h"
#include "platform/memory.h"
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

// ---- large buffers ----------------------------------------------------------------------------

// From this size on, a buffer comes from the platform's large-block memory (huge pages).
constexpr std::size_t LARGE_BLOCK = 4u << 20;

// One owned, uninitialised byte block: the decoder writes every byte before it is read, and an
// entry's buffer is filled by its read.
struct Block {
    std::uint8_t* data = nullptr;
    std::size_t size = 0;

    Block() = default;
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;
    Block(Block&& o) noexcept
        : data(std::exchange(o.data, nullptr)), size(std::exchange(o.size, 0)) {}
    Block& operator=(Block&& o) noexcept {
        if (this != &o) {
            release();
            data = std::exchange(o.data, nullptr);
            size = std::exchange(o.size, 0);
        }
        return *this;
    }
    ~Block() { release(); }

    bool allocate(std::size_t n) {
        release();
        data = n >= LARGE_BLOCK ? static_cast<std::uint8_t*>(platform::allocate_large(n))
                                : static_cast<std::uint8_t*>(std::malloc(n ? n : 1));
        size = data ? n : 0;
        return data != nullptr;
    }
    void release() {
        if (!data) return;
        if (size >= LARGE_BLOCK) {
            platform::free_large(data, size);
        } else {
            std::free(data);
        }
        data = nullptr;
        size = 0;
    }
};

// Makes a large block resident on a helper thread while the decoder fills it, so that the
// page faults and the zeroing of fresh pages stay off the decoding thread. The helper touches
// no data; it is joined before its block goes.
struct Prefault {
    std::thread worker;

    Prefault() = default;
    Prefault(Prefault&&) = default;
    Prefault& operator=(Prefault&&) = default;
    ~Prefault() { join(); }

    void start(void* p, std::size_t n) {
        join();
        try {
            worker = std::thread(platform::prefault_large, p, n);
        } catch (const std::system_error&) {
            // No thread: the decoder takes the faults itself.
        }
    }
    void join() {
        if (worker.joinable()) worker.join();
    }
};

// The decode buffer: created with its whole expected capacity, grown only when the archive is
// larger than the build said.
struct DecodeBuffer {
    Block block;
    Prefault prefault;  // joined before the block goes
    std::size_t size = 0;

    std::size_t capacity() const { return block.size; }
    bool reserve(std::size_t n) {
        if (n <= block.size) return true;
        prefault.join();
        Block bigger;
        if (!bigger.allocate(n)) return false;
        if (size) std::memcpy(bigger.data, block.data, size);
        block.release();
        std::swap(block.data, bigger.data);
        std::swap(block.size, bigger.size);
        if (n >= LARGE_BLOCK) prefault.start(block.data, n);
        return true;
    }
};

// The decoder's allocations. Its 64 MiB dictionary goes to large-block memory, made resident
// ahead of the decoder for as much as the archive will fill (`expected`).
struct DecoderMemory {
    struct Large {
        void* p;
        std::size_t n;
        Prefault prefault;
    };
    std::size_t expected = 0;
    std::vector<Large> large;

    static void* alloc(void* opaque, std::size_t nmemb, std::size_t size) {
        auto* self = static_cast<DecoderMemory*>(opaque);
        if (size != 0 && nmemb > SIZE_MAX / size) return nullptr;
        const std::size_t n = nmemb * size;
        if (n < LARGE_BLOCK) return std::malloc(n ? n : 1);
        void* p = platform::allocate_large(n);
        if (!p) return nullptr;
        try {
            self->large.push_back(Large{p, n, {}});
        } catch (const std::bad_alloc&) {
            platform::free_large(p, n);
            return nullptr;
        }
        self->large.back().prefault.start(p, std::min(n, self->expected));
        return p;
    }
    static void free(void* opaque, void* p) {
        auto* self = static_cast<DecoderMemory*>(opaque);
        for (auto it = self->large.begin(); it != self->large.end(); ++it) {
            if (it->p == p) {
                it->prefault.join();
                platform::free_large(p, it->n);
                self->large.erase(it);
                return;
            }
        }
        std::free(p);
    }
};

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

// ---- the ZIP archive --------------------------------------------------------------------------

std::uint16_t le16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
std::uint32_t le32(const std::uint8_t* p) {
    return le16(p) | static_cast<std::uint32_t>(le16(p + 2)) << 16;
}
std::uint64_t le64(const std::uint8_t* p) {
    return le32(p) | static_cast<std::uint64_t>(le32(p + 4)) << 32;
}

// The entry names exactly as the central directory stores them. The ZIP reader turns a NUL in
// a name into a blank, and a name with a NUL must be refused, so the raw names are read here.
// Empty when the directory cannot be walked with certainty; the reader's names then stand.
std::vector<std::string_view> raw_entry_names(std::span<const std::uint8_t> zip,
                                              std::uint64_t expected) {
    const std::uint8_t* d = zip.data();
    const std::size_t n = zip.size();
    if (n < 22) return {};
    std::size_t eocd = n;
    const std::size_t lowest = n - 22 > 65'535 ? n - 22 - 65'535 : 0;
    for (std::size_t at = n - 22 + 1; at-- > lowest;) {
        if (le32(d + at) == 0x06054b50 && at + 22 + le16(d + at + 20) == n) {
            eocd = at;
            break;
        }
    }
    if (eocd == n) return {};
    std::uint64_t count = le16(d + eocd + 10);
    std::uint64_t offset = le32(d + eocd + 16);
    if (count == 0xFFFF || offset == 0xFFFFFFFF) {
        if (eocd < 20 || le32(d + eocd - 20) != 0x07064b50) return {};
        const std::uint64_t z64 = le64(d + eocd - 20 + 8);
        if (z64 > n || n - z64 < 56 || le32(d + z64) != 0x06064b50) return {};
        count = le64(d + z64 + 32);
        offset = le64(d + z64 + 48);
    }
    if (count != expected) return {};
    std::vector<std::string_view> names;
    names.reserve(count);
    for (std::uint64_t i = 0; i < count; ++i) {
        if (offset > n || n - offset < 46 || le32(d + offset) != 0x02014b50) return {};
        const std::size_t name_len = le16(d + offset + 28);
        const std::size_t rest = name_len + le16(d + offset + 30) + le16(d + offset + 32);
        if (n - offset - 46 < rest) return {};
        names.emplace_back(reinterpret_cast<const char*>(d + offset + 46), name_len);
        offset += 46 + rest;
    }
    return names;
}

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

std::string shown_name(const fs::path& rel) {
    std::string s = platform::display_path(rel);
    std::replace(s.begin(), s.end(), '/', '\\');
    return s;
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

std::optional<fs::path> safe_relative_path(std::string_view name) {
    if (name.find('\0') != std::string_view::npos) return std::nullopt;
    const auto is_sep = [](char c) { return c == '/' || c == '\\'; };
    const auto is_letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    // The text up to the next separator, and the rest after it.
    const auto next = [&](std::string_view s, bool verbatim) {
        std::size_t k = 0;
        while (k < s.size() && !(verbatim ? s[k] == '\\' : is_sep(s[k]))) ++k;
        return std::pair{s.substr(0, k), k < s.size() ? s.substr(k + 1) : std::string_view{}};
    };

    std::string_view rest = name;
    bool verbatim = false;
    if (rest.starts_with("\\\\?\\")) {
        // \\?\UNC\server\share, \\?\C:, or \\?\anything: only "\" separates from here on.
        verbatim = true;
        rest.remove_prefix(4);
        if (rest.starts_with("UNC\\")) {
            rest = next(next(rest.substr(4), true).second, true).second;
        } else if (rest.size() >= 2 && is_letter(rest[0]) && rest[1] == ':' &&
                   (rest.size() == 2 || rest[2] == '\\')) {
            rest.remove_prefix(2);
        } else {
            rest = next(rest, true).second;
        }
    } else if (rest.size() >= 2 && is_sep(rest[0]) && is_sep(rest[1])) {
        std::string_view after = rest.substr(2);
        if (after.size() >= 2 && (after[0] == '.' || after[0] == '?') && is_sep(after[1])) {
            // \\.\device (and \\?\ written with a "/", which Windows reads as a device path too)
            rest = next(after.substr(2), false).second;
        } else {
            auto [server, tail] = next(after, false);
            auto [share, tail2] = next(tail, false);
            if (!server.empty() && !share.empty()) rest = tail2;
        }
    } else if (rest.size() >= 2 && is_letter(rest[0]) && rest[1] == ':') {
        rest.remove_prefix(2);
    }

    std::vector<std::string_view> parts;
    while (!rest.empty()) {
        auto [part, tail] = next(rest, verbatim);
        rest = tail;
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (parts.empty()) return std::nullopt;
            parts.pop_back();
            continue;
        }
        if (verbatim && part.find('/') != std::string_view::npos) return std::nullopt;
        parts.push_back(part);
    }
    // Nothing left names the folder itself, not a file; a first component such as "C:" would
    // make Windows read the joined path as one on another drive.
    if (parts.empty()) return std::nullopt;
    if (parts[0].size() >= 2 && is_letter(parts[0][0]) && parts[0][1] == ':') return std::nullopt;

    std::string joined;
    for (auto p : parts) {
        if (!joined.empty()) joined += '/';
        joined += p;
    }
    return platform::path_from_utf8(joined);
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
