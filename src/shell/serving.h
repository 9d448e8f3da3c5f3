#pragma once
// Answering a request for the page under the asset origin, the same in every backend: which
// asset answers, its bytes and the headers it goes out with. The backend only hands the URI in
// and the response or the refusal back to its web view.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/shell.h"

namespace vintrela::shell {

// True for a page under the asset origin: "vintrela://localhost" exactly, or it and a path,
// query or fragment after a "/"; no other host or port.
bool is_local_uri(std::string_view uri);

// The request path below the asset origin, without query or fragment; "/" for none. `uri` is
// a local one.
std::string request_path(std::string_view uri);

struct AssetResponse {
    std::string mime_type;  // the content type without its parameters ("text/html")
    // "Content-Type" with its parameters; for HTML also "Content-Security-Policy".
    std::vector<std::pair<std::string, std::string>> headers;
    std::vector<std::uint8_t> body;
};

struct ServeRefusal {
    enum class Kind { not_local, not_found, damaged };
    Kind kind;
    std::string text;
};

// The answer to a request for `uri` from the context's assets and policy. Refused: a URI off the
// asset origin, a store without a start page, an asset that does not decode (the decoder's text).
std::expected<AssetResponse, ServeRefusal> serve_asset(const AppContext& context,
                                                       std::string_view uri);

}  // namespace vintrela::shell
