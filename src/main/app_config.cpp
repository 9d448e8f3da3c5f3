/*
 * Checks semantic-version text and assembles the shell's application context: the configuration
 * from constants, the page assets, the default icon, package information with the parsed version,
 * and the grant of each window operation to the main window label. The version string is parsed
 * with `parse_semver`, which peels off the build part, then the pre-release part, and then reads
 * the three numbers. A version that fails to parse ends the process before any package information
 * is made.
 */
#include "main/app_config.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>

#include "base/product.h"
#include "main/page_assets.h"

namespace vintrela {

namespace {

constexpr std::string_view EXECUTABLE_NAME = "Vintrela-Setup";
constexpr std::string_view IDENTIFIER = "dev.quorbel.vintrela.setup";
constexpr std::string_view DESCRIPTION = "Vintrela — установщик";
constexpr std::string_view PACKAGE_NAME = "vintrela-setup";

// Empty text is not digits, so an empty identifier never counts as numeric.
bool is_digits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// Leading zeros are refused unless the number is a single digit: "0" and "10" pass, "07" fails.
bool is_number(std::string_view s) {
    return is_digits(s) && (s.size() == 1 || s[0] != '0');
}

// Dot-separated identifiers of [0-9A-Za-z-], none empty.
bool valid_identifiers(std::string_view s, bool numeric_without_zeros) {
    if (s.empty()) return false;
    // Walks the text one identifier at a time. For the last identifier `dot` is npos, and `substr`
    // clamps the length to the rest of the text. For "rc.1" the identifiers are "rc" and then "1",
    // and the result is true. For "rc." the second identifier is empty, so the result is false.
    for (std::size_t start = 0;;) {
        const std::size_t dot = s.find('.', start);
        const std::string_view id = s.substr(start, dot - start);
        if (id.empty()) return false;
        for (char c : id) {
            const bool ok = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
                            (c >= 'a' && c <= 'z') || c == '-';
            if (!ok) return false;
        }
        // Only identifiers made entirely of digits are checked here, so "01" fails in a
        // pre-release while "0a" passes.
        if (numeric_without_zeros && is_digits(id) && !is_number(id)) return false;
        if (dot == std::string_view::npos) return true;
        start = dot + 1;
    }
}

bool read_number(std::string_view s, std::uint64_t& out) {
    if (!is_number(s)) return false;
    // `from_chars` also fails with an out-of-range result when the number does not fit in 64 bits.
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && end == s.data() + s.size();
}

}  // namespace

std::optional<shell::SemVer> parse_semver(std::string_view text) {
    shell::SemVer v;
    // '+' is cut off first because build identifiers may contain '-'. For "1.2.3-rc.1+b-7" the
    // build is "b-7", the pre-release is "rc.1" and the core is "1.2.3".
    if (const std::size_t plus = text.find('+'); plus != std::string_view::npos) {
        v.build = std::string(text.substr(plus + 1));
        if (!valid_identifiers(v.build, false)) return std::nullopt;
        text = text.substr(0, plus);
    }
    if (const std::size_t dash = text.find('-'); dash != std::string_view::npos) {
        v.pre = std::string(text.substr(dash + 1));
        if (!valid_identifiers(v.pre, true)) return std::nullopt;
        text = text.substr(0, dash);
    }
    const std::size_t d1 = text.find('.');
    const std::size_t d2 = d1 == std::string_view::npos ? d1 : text.find('.', d1 + 1);
    if (d2 == std::string_view::npos) return std::nullopt;
    if (!read_number(text.substr(0, d1), v.major) ||
        !read_number(text.substr(d1 + 1, d2 - d1 - 1), v.minor) ||
        !read_number(text.substr(d2 + 1), v.patch))
        return std::nullopt;
    return v;
}

shell::AppContext build_app_context(shell::AssetStore assets) {
    shell::AppContext context;
    context.config = shell::Config{
        .product_name = std::string(PRODUCT_NAME),
        .executable_name = std::string(EXECUTABLE_NAME),
        .version = std::string(SETUP_VERSION),
        .identifier = std::string(IDENTIFIER),
        .csp = std::string(CONTENT_SECURITY_POLICY),
        .global_bridge = true,
    };
    context.assets = std::move(assets);
    context.default_icon = load_default_icon();

    const auto version = parse_semver(SETUP_VERSION);
    if (!version) {
        // Only a broken build gets here; nothing sensible can run without its version.
        std::fputs("Vintrela: the program's version is not a semantic version\n", stderr);
        std::abort();
    }
    context.package = shell::PackageInfo{
        .name = std::string(PRODUCT_NAME),
        .version = *version,
        .authors = std::string(PUBLISHER),
        .description = std::string(DESCRIPTION),
        .package_name = std::string(PACKAGE_NAME),
    };

    // Each of these operations is granted to the main window only.
    for (std::string_view op :
         {shell::CORE_DEFAULT, shell::OP_WINDOW_CLOSE, shell::OP_WINDOW_MINIMIZE,
          shell::OP_WINDOW_SHOW, shell::OP_WINDOW_START_DRAGGING})
        context.granted.push_back({std::string(op), std::string(MAIN_WINDOW_LABEL)});
    // The bridge script is added only when `global_bridge` is set, which the configuration above
    // always does.
    if (context.config.global_bridge) context.bridge_script = shell::bridge_script();
    return context;
}

}  // namespace vintrela
