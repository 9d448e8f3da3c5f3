#pragma once
// The product's entry in the Windows list of installed programs, and finding an installation.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "install/options.h"
#include "platform/registry.h"

namespace vintrela {

struct Installation {
    std::filesystem::path dir;
    std::string version;  // empty when none is registered
};

// Writes one REG_SZ value (UTF-16LE and one NUL). Error: the operating system's text.
std::expected<void, std::string> set_reg_string(const platform::RegKey& key, std::string_view name,
                                                std::string_view text);

// The outcome of one registry write with the operating system's text as its error.
std::expected<void, std::string> io_error_text(
    const std::expected<void, platform::IoError>& outcome);

// A registry value read as text (REG_SZ, REG_EXPAND_SZ unexpanded, REG_MULTI_SZ joined by line
// feeds), trailing NULs dropped; nothing when absent, of another type or unreadable.
std::optional<std::string> read_reg_text(const platform::RegKey& key, std::string_view name);

std::expected<void, std::string> write_uninstall_entry(const std::filesystem::path& folder);
// The registered installation; a registered folder that is not absolute is passed over.
std::optional<Installation> read_uninstall_entry();
std::optional<std::filesystem::path> find_installation(const State& state);

// Removes white space from both ends, then every double quote at the start and at the end.
std::string trim_quotes(std::string_view text);

// The total size in bytes of the files under `folder`, each real folder counted once. Links are
// not followed: a link, to a file or a folder, counts its own size. An entry that cannot be
// read counts 0 and the listing goes on.
std::uint64_t dir_size(const std::filesystem::path& folder);

}  // namespace vintrela
