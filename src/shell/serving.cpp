// Serving one request: the lookup, the bytes and the headers.
#include "shell/serving.h"

#include "shell/assets.h"

namespace vintrela::shell {

bool is_local_uri(std::string_view uri) {
    return uri.starts_with(ASSET_ORIGIN) &&
           (uri.size() == ASSET_ORIGIN.size() || uri[ASSET_ORIGIN.size()] == '/');
}

std::string request_path(std::string_view uri) {
    std::string_view rest = uri.substr(ASSET_ORIGIN.size());
    const auto end = rest.find_first_of("?#");
    if (end != std::string_view::npos) rest = rest.substr(0, end);
    return std::string(rest.empty() ? "/" : rest);
}

std::expected<AssetResponse, ServeRefusal> serve_asset(const AppContext& context,
                                                       std::string_view uri) {
    using Kind = ServeRefusal::Kind;
    if (!is_local_uri(uri))
        return std::unexpected(ServeRefusal{Kind::not_local, "not an address of the page"});
    const AssetStore& store = context.assets;
    const auto key = find_asset(store, request_path(uri));
    if (!key) return std::unexpected(ServeRefusal{Kind::not_found, "the page has no start page"});
    auto bytes = decode_asset(store.files.at(*key));
    if (!bytes) return std::unexpected(ServeRefusal{Kind::damaged, bytes.error()});

    AssetResponse response;
    const std::string type = content_type(*key);
    // "text/html; charset=utf-8" gives "text/html". Without a ';', find returns npos and substr
    // keeps the whole text.
    response.mime_type = type.substr(0, type.find(';'));
    response.headers.emplace_back("Content-Type", type);
    // Only HTML assets get a Content-Security-Policy, built from the configured policy and the
    // store for that asset.
    if (is_html(*key))
        response.headers.emplace_back("Content-Security-Policy",
                                      csp_header(context.config.csp, store, *key));
    response.body = std::move(*bytes);
    return response;
}

}  // namespace vintrela::shell
