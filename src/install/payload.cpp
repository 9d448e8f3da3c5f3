#include "install/payload.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include "base/text.h"
#include "install/payload_memory.h"
#include "install/xz_stream.h"
#include "install/zip_reader.h"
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
const char* const DAMAGED = "Архив программы повреждён: {}";
constexpr std::uint16_t ZIP_STORED = 0;
constexpr std::uint16_t ZIP_DEFLATE = 8;
constexpr std::uint16_t ZIP_ENCRYPTED = 0x0041;  // general-purpose bits 0 and 6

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
        const bool link = platform::is_link(dir);
        bool ready = !link && fs::is_directory(dir, ec);
        bool made = false;
        if (!link && !fs::exists(dir, ec)) {
            made = ready = fs::create_directory(dir, ec);
            if (ec) return platform::io_error(ec).text;
        } else if (link) {
            const auto real = platform::resolved_path(dir);
            if (!real) return real.error().text;
            if (!within(real_folder, *real)) {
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

std::optional<std::string> write_entries(const ZipArchive& archive, std::uint64_t total_size,
                                         const fs::path& folder, const ProgressSink& sink,
                                         const Sleeper& sleep) {
    const double total = static_cast<double>(std::max<std::uint64_t>(total_size, 1));
    std::uint64_t written = 0;

    // Links already in the folder must not carry a write outside it.
    std::error_code ec;
    const fs::path real_folder = platform::resolved_path(folder).value_or(fs::path());
    std::map<fs::path, bool> folders;   // checked already: made by this unpack?
    std::vector<std::uint8_t> scratch;  // a deflated entry's content

    for (std::size_t i = 0; i < archive.entries.size(); ++i) {
        const auto entry = open_zip_entry(archive, i);
        if (!entry) {
            // The archive holds stored and deflate entries only; an unencrypted entry of any
            // other method gets the installer's long-standing text, without the method number.
            const ZipRecord& r = archive.entries[i];
            if ((r.flags & ZIP_ENCRYPTED) == 0 && r.method != ZIP_STORED &&
                r.method != ZIP_DEFLATE) {
                return std::string("Compression method not supported");
            }
            return entry.error();
        }
        // Raw bytes, a NUL too: the safe-name check must see it.
        const std::string_view name = entry->record.name;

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

        const auto content = read_zip_entry(*entry, scratch);
        if (!content) return content.error();

        // A link standing at the target would redirect the write; the file replaces it. In a
        // folder that this unpack made, nothing stood before.
        const auto made = folders.find(parent);
        if ((made == folders.end() || !made->second) && platform::is_link(target)) {
            if (auto gone = platform::remove_file(target); !gone) {
                return fill("Не удалось записать {}: {}", {shown, gone.error().text});
            }
        }
        const std::span<const std::byte> bytes = std::as_bytes(*content);
        auto done = retry_io([&] { return platform::write_file(target, bytes); }, sleep);
        if (!done) return fill("Не удалось записать {}: {}", {shown, done.error().text});

        written += content->size();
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
    const auto layout = read_xz_layout(xz);
    if (!layout) return fill(DAMAGED, {layout.error()});
    // The payload is one stream and nothing after it.
    if (layout->streams != 1 || layout->padding != 0) {
        return fill(DAMAGED, {"Unexpected data after the end of the stream"});
    }
    // The buffer is also the decoder's dictionary: the one large allocation of the unpack.
    DecodeBuffer decoded;
    if (!decoded.reserve(
            static_cast<std::size_t>(std::max<std::uint64_t>(layout->decoded_size, 1)))) {
        return fill(DAMAGED, {"Cannot allocate memory"});
    }
    decoded.size = static_cast<std::size_t>(layout->decoded_size);
    // "unpack" goes by compressed bytes worked through, as the reader reports them.
    PayloadReader reader{xz.data(), xz.size(), &sink, 0};
    if (auto err = decode_xz(*layout, {decoded.block.data, decoded.size}, [&](std::uint64_t n) {
            reader.pos = n;
            reader.read({});
        })) {
        return fill(DAMAGED, {*err});
    }

    const auto archive = open_zip({decoded.block.data, decoded.size});
    if (!archive) return fill(DAMAGED, {archive.error()});
    return write_entries(*archive, total_size, folder, sink, sleep);
}

std::optional<std::string> unpack_payload(const fs::path& folder, const ProgressSink& sink) {
    return unpack_archive(payload_bytes(), payload_size(), folder, sink);
}

}  // namespace vintrela
