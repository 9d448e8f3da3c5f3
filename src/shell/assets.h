#pragma once
// The embedded page as the shell serves it: which asset answers a request, its bytes, its type
// and, for HTML, its Content-Security-Policy header. Plain functions over an AssetStore, so that
// serving is the same in every shell and testable without a window.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/shell.h"

namespace vintrela::shell {

// The key that answers the request path (without query or fragment): the path without a
// trailing "/", "" standing for "/index.html"; a key that is not in the store is tried with
// ".html" appended, then "/index.html" appended, then as "/index.html". Nothing only when the
// store has no "/index.html".
std::optional<std::string> find_asset(const AssetStore& store, std::string_view path);

// The file's bytes from its brotli stream. Error: the decoder's text.
std::expected<std::vector<std::uint8_t>, std::string> decode_asset(
    std::span<const std::uint8_t> stored);

// The MIME type by the key's extension ("text/html; charset=utf-8", "font/woff2", ...);
// "application/octet-stream" for what it does not know.
std::string content_type(std::string_view key);

bool is_html(std::string_view key);

// The header sent with an HTML asset: `configured` with a script-src directive added, 'self'
// followed by the store's script hashes in order, and the page's inline hashes after them.
std::string csp_header(std::string_view configured, const AssetStore& store, std::string_view key);

// "'sha256-" + Base64 of the SHA-256 of `bytes` + "'" (53 characters).
std::string sha256_source(std::span<const std::uint8_t> bytes);

}  // namespace vintrela::shell
