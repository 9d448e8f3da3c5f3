/*
 * Finds where the product lives on the machine. The Program Files, Start Menu and public Desktop
 * locations come from environment folders, with platform fallbacks when those are unset. A chosen
 * install folder is made absolute and normalised by full_folder, then normalize_install_dir makes
 * it end in the product name; install_folder runs the two in that order. create_shortcut wraps the
 * platform link writer and adds error text.
 */
#include "install/paths.h"

#include "base/product.h"
#include "base/text.h"
#include "platform/env.h"
#include "platform/path_text.h"
#include "platform/shortcut.h"

namespace vintrela {
namespace fs = std::filesystem;

fs::path program_files_dir() {
    // A 32-bit process sees ProgramFiles pointing at the x86 folder, so ProgramW6432 is asked
    // first to reach the 64-bit one.
    if (auto v = platform::env_folder("ProgramW6432")) return *v;
    if (auto v = platform::env_folder("ProgramFiles")) return *v;
    return platform::fallback_program_files();
}

fs::path start_menu_dir() {
    fs::path base = platform::env_folder("ProgramData").value_or(platform::fallback_program_data());
    return base / "Microsoft" / "Windows" / "Start Menu" / "Programs" / PRODUCT_NAME;
}

fs::path public_desktop_shortcut() {
    fs::path base = platform::env_folder("PUBLIC").value_or(platform::fallback_public());
    return base / "Desktop" / SHORTCUT_NAME;
}

bool desktop_shortcut_exists() {
    std::error_code ec;
    // The error_code form returns false for a missing or unreadable path instead of throwing.
    return fs::is_regular_file(public_desktop_shortcut(), ec);
}

namespace {

// The last plain component of `p`: trailing separators and "." components are passed over; a
// path that then ends in a root, a drive or ".." has none.
std::optional<fs::path> last_plain_component(const fs::path& p) {
    std::optional<fs::path> last;
    // relative_path drops the drive and root, so "C:\" leaves nothing and gives no component.
    const fs::path relative = p.relative_path();
    for (const fs::path& part : relative) {
        if (part.empty() || part == ".") continue;
        last = part;
    }
    // A final ".." names whatever the disk holds there, so it has no plain name.
    if (!last || *last == "..") return std::nullopt;
    return last;
}

}  // namespace

std::expected<fs::path, platform::IoError> full_folder(const fs::path& given) {
    fs::path full = given;
    if (!given.is_absolute()) {
        std::error_code ec;
        // An empty path becomes "." so that absolute yields the working folder itself.
        full = fs::absolute(given.empty() ? fs::path(".") : given, ec);
        if (ec) return std::unexpected(platform::io_error(ec));
    }
    return full.lexically_normal();
}

fs::path normalize_install_dir(const fs::path& chosen) {
    // "D:\Apps\vintrela\" is kept as it is, while "D:\Apps" becomes "D:\Apps\Vintrela".
    if (auto last = last_plain_component(chosen);
        last && ascii_iequals(platform::display_path(*last), PRODUCT_NAME)) {
        return chosen;
    }
    return chosen / PRODUCT_NAME;
}

std::expected<fs::path, platform::IoError> install_folder(const fs::path& chosen) {
    auto full = full_folder(chosen);
    if (!full) return std::unexpected(full.error());
    return normalize_install_dir(*full);
}

std::expected<void, std::string> create_shortcut(const fs::path& shortcut, const fs::path& target,
                                                 const fs::path& working_folder) {
    const platform::ShellLink link{target, working_folder, target, std::string(PRODUCT_NAME)};
    if (auto saved = platform::save_shell_link(shortcut, link); !saved) {
        return std::unexpected(fill("Не удалось создать ярлык {}: {}",
                                    {platform::display_path(shortcut), saved.error()}));
    }
    return {};
}

}  // namespace vintrela
