// How a request path of the app's own scheme maps to an embedded file.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace arkvale::shell {

struct AssetLookup {
  std::string name;                 // the embedded file to answer with
  bool fell_back_to_index = false;  // nothing matched; the index page stands in
};

// Resolves a request path against the embedded files: the path itself, then
// with ".html", then with "/index.html", else "index.html". Returns nullopt only
// when even "index.html" is missing. `exists` answers for embedded names
// (relative, e.g. "assets/index-abc.js").
[[nodiscard]] std::optional<AssetLookup> resolve_asset(std::string_view request_path,
                                                       const std::function<bool(std::string_view)>& exists);

// Decodes %XX escapes; nullopt for a malformed escape or a decoded NUL byte.
[[nodiscard]] std::optional<std::string> percent_decode(std::string_view text);

// The media type for an embedded file name, by its extension.
[[nodiscard]] std::string_view media_type_for(std::string_view name);

}  // namespace arkvale::shell
