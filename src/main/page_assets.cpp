/*
 * Turns the byte streams linked into the program into spans. Six of them become the page's files,
 * served with the build-time hashes of the two scripts, and the icon stream is decoded for the
 * window. Each stream is known only by a start symbol and an end symbol.
 */
#include "main/page_assets.h"

#include <cstdint>
#include <span>

#include "page_hashes.h"
#include "platform/image.h"

// The streams of tools/page_assets.S.in.
#define VINTRELA_EMBEDDED(name) \
    extern "C" const std::uint8_t vintrela_##name##_start[], vintrela_##name##_end[];
// Each line declares the pair of symbols for one stream.
VINTRELA_EMBEDDED(page_index_html)
VINTRELA_EMBEDDED(page_app_js)
VINTRELA_EMBEDDED(page_i18n_js)
VINTRELA_EMBEDDED(page_style_css)
VINTRELA_EMBEDDED(page_font_latin)
VINTRELA_EMBEDDED(page_font_cyrillic)
VINTRELA_EMBEDDED(icon_ico)
#undef VINTRELA_EMBEDDED

namespace vintrela {

namespace {

// The span covers the bytes from start up to, but not including, end.
std::span<const std::uint8_t> between(const std::uint8_t* start, const std::uint8_t* end) {
    return {start, static_cast<std::size_t>(end - start)};
}

#define VINTRELA_SPAN(name) between(vintrela_##name##_start, vintrela_##name##_end)

}  // namespace

shell::AssetStore embedded_page_assets() {
    shell::AssetStore store;
    store.files = {
        {"/index.html", VINTRELA_SPAN(page_index_html)},
        {"/app.js", VINTRELA_SPAN(page_app_js)},
        {"/i18n.js", VINTRELA_SPAN(page_i18n_js)},
        {"/style.css", VINTRELA_SPAN(page_style_css)},
        {"/fonts/unbounded-latin-wght-normal.woff2", VINTRELA_SPAN(page_font_latin)},
        {"/fonts/unbounded-cyrillic-wght-normal.woff2", VINTRELA_SPAN(page_font_cyrillic)},
    };
    // The app.js hash comes first, then the i18n.js hash, each copied into its own string.
    store.script_hashes = {std::string(APP_JS_HASH), std::string(I18N_JS_HASH)};
    // index.html is listed with an empty set of inline hashes.
    store.inline_hashes = {{"/index.html", {}}};
    return store;
}

std::optional<shell::Icon> load_default_icon() {
    auto icon =
        platform::load_program_icon(VINTRELA_SPAN(icon_ico), platform::standard_icon_size());
    if (!icon) return std::nullopt;  // the window goes without a default icon
    return shell::Icon{icon->width, icon->height, std::move(icon->rgba)};
}

#undef VINTRELA_SPAN

}  // namespace vintrela
