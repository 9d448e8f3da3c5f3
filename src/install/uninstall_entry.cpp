#include "install/uninstall_entry.h"

#include <array>
#include <set>
#include <vector>

#include "base/product.h"
#include "base/text.h"
#include "install/paths.h"
#include "platform/files.h"
#include "platform/path_text.h"
#include "platform/registry_text.h"

namespace vintrela {
namespace fs = std::filesystem;
using platform::Hive;
using platform::RegView;

namespace {

std::array<std::uint8_t, 4> dword_bytes(std::uint32_t n) {
    return {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8),
            static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 24)};
}

bool is_existing_file(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

// The Unicode White_Space characters, as UTF-8.
constexpr std::string_view kWhiteSpace[] = {
    "\t",     "\n",     "\v",     "\f",     "\r",     " ",      "\u0085", "\u00A0", "\u1680",
    "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005", "\u2006", "\u2007", "\u2008",
    "\u2009", "\u200A", "\u2028", "\u2029", "\u202F", "\u205F", "\u3000",
};

std::size_t white_space_at_start(std::string_view s) {
    for (std::string_view w : kWhiteSpace) {
        if (s.starts_with(w)) return w.size();
    }
    return 0;
}

std::size_t white_space_at_end(std::string_view s) {
    for (std::string_view w : kWhiteSpace) {
        if (s.ends_with(w)) return w.size();
    }
    return 0;
}

// Links are not followed: a link counts its own size, so that links to folders (doubled links,
// a link to /sys) cannot make the walk longer than the real tree. Each real folder counts once,
// by its identity, which also ends a loop of mounts.
std::uint64_t dir_size_walk(const fs::path& folder, std::set<platform::FileIdentity>& seen) {
    auto listing = platform::list_folder(folder);
    if (!listing || !seen.insert(listing->identity).second) return 0;
    std::uint64_t total = 0;
    for (const platform::FolderEntry& entry : listing->entries) {
        if (!entry.is_folder) {
            total += entry.size;
        } else if (!seen.contains(entry.identity)) {
            total += dir_size_walk(folder / platform::path_from_utf8(entry.name), seen);
        }
    }
    return total;
}

}  // namespace

std::expected<void, std::string> set_reg_string(const platform::RegKey& key, std::string_view name,
                                                std::string_view text) {
    const std::vector<std::uint8_t> data = platform::reg_sz_bytes(text);
    return io_error_text(platform::reg_set_value(key, name, platform::REG_TYPE_SZ, data));
}

std::expected<void, std::string> io_error_text(
    const std::expected<void, platform::IoError>& outcome) {
    if (outcome) return {};
    return std::unexpected(outcome.error().text);
}

std::optional<std::string> read_reg_text(const platform::RegKey& key, std::string_view name) {
    auto value = platform::reg_query_value(key, name);
    if (!value) return std::nullopt;
    return platform::reg_value_text(*value);
}

std::expected<void, std::string> write_uninstall_entry(const fs::path& folder) {
    // An older setup may have left a copy in the 32-bit view; whatever happens here is no error.
    (void)platform::reg_delete_key(Hive::local_machine, UNINSTALL_KEY, RegView::wow64_32);

    auto key = platform::reg_create_key(Hive::local_machine, UNINSTALL_KEY, RegView::wow64_64);
    if (!key) return std::unexpected(fill("Нет доступа к реестру: {}", {key.error().text}));

    const std::uint64_t size = dir_size(folder);
    const std::string exe = platform::display_path(folder / PRODUCT_EXE);
    const std::string uninstaller =
        fill("\"{}\"", {platform::display_path(folder / UNINSTALLER_EXE)});

    const std::pair<std::string_view, std::string> texts[] = {
        {"DisplayName", std::string(PRODUCT_NAME)},
        {"DisplayVersion", std::string(SETUP_VERSION)},
        {"Publisher", std::string(PUBLISHER)},
        {"DisplayIcon", fill("\"{}\",0", {exe})},
        {"InstallLocation", platform::display_path(folder)},
        {"UninstallString", uninstaller},
        {"QuietUninstallString", uninstaller + " /S"},
        {"URLInfoAbout", std::string(PRODUCT_HOME_URL)},
    };
    for (const auto& [name, text] : texts) {
        if (auto set = set_reg_string(*key, name, text); !set) return set;
    }
    const std::pair<std::string_view, std::uint32_t> numbers[] = {
        {"EstimatedSize", static_cast<std::uint32_t>(size / 1024)},
        {"NoModify", 1},
        {"NoRepair", 1},
    };
    for (const auto& [name, n] : numbers) {
        const auto bytes = dword_bytes(n);
        auto set =
            io_error_text(platform::reg_set_value(*key, name, platform::REG_TYPE_DWORD, bytes));
        if (!set) return set;
    }
    return {};
}

std::optional<Installation> read_uninstall_entry() {
    for (RegView view : {RegView::wow64_64, RegView::wow64_32}) {
        auto key = platform::reg_open_key(Hive::local_machine, UNINSTALL_KEY, view);
        if (!key) continue;
        const std::string version = read_reg_text(*key, "DisplayVersion").value_or("");
        std::optional<fs::path> candidate;
        if (auto location = read_reg_text(*key, "InstallLocation")) {
            if (std::string trimmed = trim_quotes(*location); !trimmed.empty()) {
                candidate = platform::path_from_utf8(trimmed);
            }
        }
        if (!candidate) {
            if (auto command = read_reg_text(*key, "UninstallString")) {
                const fs::path program = platform::path_from_utf8(trim_quotes(*command));
                if (program.has_parent_path()) candidate = program.parent_path();
            }
        }
        // A relative folder names a place relative to the working folder, never the one
        // installed; such an entry is passed over.
        if (!candidate || !candidate->is_absolute()) continue;
        // An older entry may hold "." or ".." segments; they are read by the text, as Windows
        // reads them, not through whatever the disk now holds at those names.
        candidate = full_folder(*candidate).value_or(*candidate);
        if (is_existing_file(*candidate / PRODUCT_EXE)) return Installation{*candidate, version};
    }
    const fs::path fallback = program_files_dir() / PRODUCT_NAME;
    if (is_existing_file(fallback / PRODUCT_EXE)) return Installation{fallback, ""};
    return std::nullopt;
}

std::optional<fs::path> find_installation(const State& state) {
    std::optional<fs::path> candidate;
    if (state.dir) {
        // Not normalised to end in the product's name, but read as the system reads a path.
        candidate = full_folder(*state.dir).value_or(*state.dir);
    } else {
        auto found = read_uninstall_entry();
        if (!found) return std::nullopt;
        candidate = found->dir;
    }
    if (is_existing_file(*candidate / PRODUCT_EXE) ||
        is_existing_file(*candidate / UNINSTALLER_EXE)) {
        return candidate;
    }
    return std::nullopt;
}

std::string trim_quotes(std::string_view text) {
    while (std::size_t n = white_space_at_start(text)) text.remove_prefix(n);
    while (std::size_t n = white_space_at_end(text)) text.remove_suffix(n);
    while (!text.empty() && text.front() == '"') text.remove_prefix(1);
    while (!text.empty() && text.back() == '"') text.remove_suffix(1);
    return std::string(text);
}

std::uint64_t dir_size(const fs::path& folder) {
    std::set<platform::FileIdentity> seen;
    return dir_size_walk(folder, seen);
}

}  // namespace vintrela
