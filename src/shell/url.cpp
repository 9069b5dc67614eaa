#include "url.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <memory>

#include <glib.h>

#include "config.hpp"

namespace arkvale::shell {

namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

bool has_control_or_space(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](unsigned char c) { return c <= 0x20 || c == 0x7f; });
}

constexpr std::size_t kMaxOpenableUrlBytes = 2048;
// Characters of the URL shown in a refusal; the rest is cut off.
constexpr std::size_t kShownUrlChars = 100;

struct GUriUnref {
  void operator()(GUri* uri) const noexcept { g_uri_unref(uri); }
};
struct GErrorFree {
  void operator()(GError* error) const noexcept { g_error_free(error); }
};
struct GFree {
  void operator()(gpointer p) const noexcept { g_free(p); }
};

// Characters a reader cannot see or that reorder what is shown around them:
// controls, format characters (bidirectional marks and overrides, zero-width
// characters, the byte-order mark, the soft hyphen, tags), separators other
// than the plain space, unassigned and private-use code points, and the
// invisible fillers and variation selectors that are letters or marks.
bool is_hidden(gunichar c) {
  switch (g_unichar_type(c)) {
    case G_UNICODE_CONTROL:
    case G_UNICODE_FORMAT:
    case G_UNICODE_UNASSIGNED:
    case G_UNICODE_PRIVATE_USE:
    case G_UNICODE_SURROGATE:
    case G_UNICODE_LINE_SEPARATOR:
    case G_UNICODE_PARAGRAPH_SEPARATOR: return true;
    case G_UNICODE_SPACE_SEPARATOR: return c != ' ';
    default: break;
  }
  return c == 0x034F || c == 0x115F || c == 0x1160 || c == 0x17B4 || c == 0x17B5 || (c >= 0x180B && c <= 0x180F) ||
         c == 0x3164 || (c >= 0xFE00 && c <= 0xFE0F) || c == 0xFFA0 || (c >= 0xE0100 && c <= 0xE01EF);
}

// Whether text (valid UTF-8) holds a hidden character.
bool has_hidden(std::string_view text) {
  for (const char* p = text.data(); p < text.data() + text.size(); p = g_utf8_next_char(p)) {
    if (is_hidden(g_utf8_get_char(p))) return true;
  }
  return false;
}

// ASCII that a URL never holds raw (RFC 3986): the space, controls, and
// the characters " < > \ ^ ` { | }.
bool has_raw_excluded_ascii(std::string_view url) {
  return std::any_of(url.begin(), url.end(), [](unsigned char c) {
    return c <= 0x20 || c == 0x7f ||
           std::string_view("\"<>\\^`{|}").find(static_cast<char>(c)) != std::string_view::npos;
  });
}

bool is_allowed_mailto_field(const char* name) {
  for (const char* allowed : {"subject", "body", "cc", "bcc"}) {
    if (g_ascii_strcasecmp(name, allowed) == 0) return true;
  }
  return false;
}

// Every parameter of a mailto query is one of subject, body, cc and bcc, and
// none holds a hidden character once decoded.
bool mailto_query_is_plain(const char* query) {
  if (query == nullptr) return true;
  GUriParamsIter params;
  g_uri_params_iter_init(&params, query, -1, "&", G_URI_PARAMS_NONE);
  for (;;) {
    gchar* raw_name = nullptr;
    gchar* raw_value = nullptr;
    GError* raw_error = nullptr;
    const gboolean more = g_uri_params_iter_next(&params, &raw_name, &raw_value, &raw_error);
    const std::unique_ptr<gchar, GFree> name(raw_name);
    const std::unique_ptr<gchar, GFree> value(raw_value);
    const std::unique_ptr<GError, GErrorFree> error(raw_error);
    if (error) return false;
    if (!more) return true;
    if (!is_allowed_mailto_field(name.get()) || !g_utf8_validate(value.get(), -1, nullptr) || has_hidden(value.get())) {
      return false;
    }
  }
}

bool is_plain_openable_url(std::string_view url) {
  if (url.empty() || url.size() > kMaxOpenableUrlBytes) return false;
  if (g_utf8_validate_len(url.data(), url.size(), nullptr) == FALSE) return false;  // also refuses NUL
  if (has_raw_excluded_ascii(url) || has_hidden(url)) return false;

  const std::string text(url);
  // Components come back percent-decoded (and refused when that yields no
  // UTF-8), except the query, decoded below.
  GError* raw_error = nullptr;
  const std::unique_ptr<GUri, GUriUnref> uri(g_uri_parse(text.c_str(), G_URI_FLAGS_ENCODED_QUERY, &raw_error));
  const std::unique_ptr<GError, GErrorFree> error(raw_error);
  if (!uri) return false;

  const std::string scheme = lower(g_uri_get_scheme(uri.get()));
  if (std::find(kOpenableSchemes.begin(), kOpenableSchemes.end(), scheme) == kOpenableSchemes.end()) return false;
  if (g_uri_get_userinfo(uri.get()) != nullptr) return false;
  const char* host = g_uri_get_host(uri.get());
  for (const char* decoded : {host, g_uri_get_path(uri.get()), g_uri_get_fragment(uri.get())}) {
    if (decoded != nullptr && has_hidden(decoded)) return false;
  }
  // Other queries are checked whole, decoded. They may be in a legacy encoding
  // (GBK is still met): bytes that are not UTF-8 stand for no hidden character.
  if (const char* query = g_uri_get_query(uri.get()); query != nullptr && scheme != "mailto") {
    const std::unique_ptr<gchar, GFree> decoded(g_uri_unescape_string(query, nullptr));  // NULL for %00
    if (!decoded) return false;
    const std::unique_ptr<gchar, GFree> valid(g_utf8_make_valid(decoded.get(), -1));
    if (has_hidden(valid.get())) return false;
  }
  if (scheme == "http" || scheme == "https") return host != nullptr && *host != '\0';
  // mailto and tel name no server.
  if (host != nullptr) return false;
  if (scheme == "mailto") return mailto_query_is_plain(g_uri_get_query(uri.get()));
  return true;
}

// The URL as a refusal shows it: at most kShownUrlChars characters, then "…";
// bytes that are not UTF-8 and hidden characters as U+FFFD.
std::string shown_url(std::string_view url) {
  const std::unique_ptr<gchar, GFree> valid(g_utf8_make_valid(url.data(), static_cast<gssize>(url.size())));
  std::string out;
  std::size_t chars = 0;
  for (const char* p = valid.get(); *p != '\0'; p = g_utf8_next_char(p)) {
    if (chars++ == kShownUrlChars) {
      out += "…";
      break;
    }
    const char* next = g_utf8_next_char(p);
    if (is_hidden(g_utf8_get_char(p))) {
      out += "\uFFFD";
    } else {
      out.append(p, next);
    }
  }
  return out;
}

}  // namespace

std::optional<std::string> scheme_of(std::string_view url) {
  const std::size_t colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  const std::string_view scheme = url.substr(0, colon);
  if (!std::isalpha(static_cast<unsigned char>(scheme.front()))) return std::nullopt;
  for (const char c : scheme) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return std::nullopt;
  }
  return lower(scheme);
}

std::optional<Origin> origin_of(std::string_view url) {
  if (has_control_or_space(url)) return std::nullopt;
  std::optional<std::string> scheme = scheme_of(url);
  if (!scheme) return std::nullopt;
  std::string_view rest = url.substr(scheme->size() + 1);
  if (rest.substr(0, 2) != "//") return std::nullopt;
  rest.remove_prefix(2);
  const std::string_view authority = rest.substr(0, rest.find_first_of("/?#\\"));
  if (authority.empty() || authority.find('@') != std::string_view::npos) return std::nullopt;

  Origin origin{std::move(*scheme), {}, -1};
  const std::size_t colon = authority.rfind(':');
  if (colon != std::string_view::npos && authority.find(']') == std::string_view::npos) {
    const std::string_view port = authority.substr(colon + 1);
    int value = 0;
    const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
    if (port.empty() || ec != std::errc{} || end != port.data() + port.size() || value < 0 || value > 65535) {
      return std::nullopt;
    }
    origin.port = value;
    origin.host = lower(authority.substr(0, colon));
  } else {
    origin.host = lower(authority);
  }
  if (origin.host.empty()) return std::nullopt;
  return origin;
}

Status check_openable_url(std::string_view url) {
  if (is_plain_openable_url(url)) return {};
  return AppError::shell("不允许打开的链接: " + shown_url(url));
}

bool is_openable_url(std::string_view url) { return static_cast<bool>(check_openable_url(url)); }

bool is_app_url(std::string_view url) {
  const std::optional<Origin> origin = origin_of(url);
  if (!origin) return false;
  if (*origin == Origin{std::string(kScheme), std::string(kHost), -1}) return true;
#ifdef ARKVALE_DEV_SERVER
  if (*origin == Origin{"http", "localhost", 1420}) return true;
#endif
  return false;
}

}  // namespace arkvale::shell
