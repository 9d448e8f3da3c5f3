// Serving the embedded page: lookup with fallbacks, types and the policy header.
#include "shell/assets.h"

#include <array>

namespace vintrela::shell {

namespace {

constexpr std::string_view INDEX = "/index.html";

// Takes the text after the last dot of the last segment: "/a.b/c" gives none, and "/x.JS" gives
// "JS".
std::string_view extension_of(std::string_view key) {
    const auto slash = key.rfind('/');
    const auto dot = key.rfind('.');
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
        return {};
    return key.substr(dot + 1);
}

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

std::optional<std::string> find_asset(const AssetStore& store, std::string_view path) {
    std::string key(path);
    while (!key.empty() && key.back() == '/') key.pop_back();
    if (key.empty()) key = INDEX;
    // Store keys begin with "/", so a request for "about" is looked up as "/about".
    if (key.front() != '/') key.insert(key.begin(), '/');
    // For "/about" the order is "/about", "/about.html", "/about/index.html", and then
    // "/index.html" as the last resort.
    for (const std::string& candidate :
         {key, key + ".html", key + std::string(INDEX), std::string(INDEX)}) {
        if (store.files.contains(candidate)) return candidate;
    }
    return std::nullopt;
}

std::string content_type(std::string_view key) {
    std::string ext(extension_of(key));
    // Matching ignores case: "LOGO.PNG" gives image/png.
    for (char& c : ext) c = lower(c);
    static const std::array<std::pair<std::string_view, std::string_view>, 12> types = {{
        {"html", "text/html; charset=utf-8"},
        {"htm", "text/html; charset=utf-8"},
        {"js", "text/javascript; charset=utf-8"},
        {"mjs", "text/javascript; charset=utf-8"},
        {"css", "text/css; charset=utf-8"},
        {"json", "application/json"},
        {"svg", "image/svg+xml"},
        {"png", "image/png"},
        {"ico", "image/x-icon"},
        {"woff2", "font/woff2"},
        {"woff", "font/woff"},
        {"txt", "text/plain; charset=utf-8"},
    }};
    for (const auto& [e, type] : types)
        if (ext == e) return std::string(type);
    return "application/octet-stream";
}

bool is_html(std::string_view key) {
    return content_type(key).starts_with("text/html");
}

std::string csp_header(std::string_view configured, const AssetStore& store, std::string_view key) {
    std::string header(configured);
    while (!header.empty() && (header.back() == ' ' || header.back() == ';')) header.pop_back();
    if (!header.empty()) header += "; ";
    header += "script-src 'self'";
    for (const std::string& hash : store.script_hashes) header += " " + hash;
    // Inline hashes are kept per page key; a page with none adds nothing here.
    if (const auto it = store.inline_hashes.find(std::string(key)); it != store.inline_hashes.end())
        for (const std::string& hash : it->second) header += " " + hash;
    return header;
}

}  // namespace vintrela::shell
