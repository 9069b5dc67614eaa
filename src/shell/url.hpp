// Small URL checks shared by the bridge's trust boundary, the navigation policy
// and the URL opener. Parsing is deliberately strict: anything unusual fails.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "arkvale/errors.hpp"

namespace arkvale::shell {

struct Origin {
  std::string scheme;  // lower case
  std::string host;    // lower case
  int port = -1;       // -1: none given
  friend bool operator==(const Origin&, const Origin&) = default;
};

// The origin of a hierarchical URL ("scheme://host[:port]/..."); nullopt for
// URLs without an authority, with user info, or with a malformed port.
[[nodiscard]] std::optional<Origin> origin_of(std::string_view url);

// The lower-case scheme of an absolute URL, nullopt when it has none.
[[nodiscard]] std::optional<std::string> scheme_of(std::string_view url);

// Whether the URL opener may hand this URL to the system. Only a plain address
// passes: http, https (with a host), mailto (parameters subject, body, cc and
// bcc only) or tel; at most 2,048 bytes of UTF-8; no credentials; no control,
// invisible or direction-changing characters, raw or percent-encoded; nothing
// GLib's strict URI parser refuses. The refusal reads "不允许打开的链接: " and
// the URL, cut short and with such characters shown as U+FFFD.
[[nodiscard]] Status check_openable_url(std::string_view url);
[[nodiscard]] bool is_openable_url(std::string_view url);

// Whether a URL belongs to the app's own page origin (or, in a development
// build, the development server's).
[[nodiscard]] bool is_app_url(std::string_view url);

}  // namespace arkvale::shell
