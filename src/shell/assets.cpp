/*
 * Turns a request path into the name of an embedded file, and a file name into its media type.
 * resolve_asset trims one slash at each end, decodes the escapes between and puts candidate names
 * to the caller's exists in a fixed order, so the first hit wins. media_type_for looks only at how
 * a name ends. No state is kept between calls.
 */
#include "assets.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace arkvale::shell {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string lower(std::string_view text) {
  std::string out(text);
  // Taken as unsigned char because std::tolower is undefined for negative values other than EOF,
  // which a plain char beyond ASCII can be.
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

}  // namespace

std::optional<std::string> percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    // Both digits must be present: "%4" has size 2, so i + 2 reaches the end and is refused, while
    // "%41" passes.
    if (i + 2 >= text.size()) return std::nullopt;
    const int hi = hex_value(text[i + 1]);
    const int lo = hex_value(text[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    const char c = static_cast<char>(hi * 16 + lo);
    if (c == '\0') return std::nullopt;
    out.push_back(c);
    // The loop's own step skips the third character. Decoded text is not read again, so "%2541"
    // gives "%41", not "A".
    i += 2;
  }
  return out;
}

std::optional<AssetLookup> resolve_asset(std::string_view request_path,
                                         const std::function<bool(std::string_view)>& exists) {
  std::string_view raw = request_path;
  if (!raw.empty() && raw.back() == '/') raw.remove_suffix(1);
  // An undecodable path can only match the index page.
  if (std::optional<std::string> decoded = percent_decode(raw)) {
    std::string_view trimmed = *decoded;
    // Done after decoding, so a leading "%2F" is dropped like a plain slash.
    if (!trimmed.empty() && trimmed.front() == '/') trimmed.remove_prefix(1);
    const std::string path = trimmed.empty() ? std::string("index.html") : std::string(trimmed);
    // "/docs/" asks for "docs", "docs.html" and "docs/index.html", in that order.
    const std::string candidates[] = {path, path + ".html", path + "/index.html"};
    for (const std::string& candidate : candidates) {
      // No embedded file is named with a trailing "/"; don't ask the store,
      // whose lookup ignores one (GResource finds "index.html/" as "index.html",
      // which would then be served without its media type and policy).
      if (candidate.back() == '/') continue;
      if (exists(candidate)) return AssetLookup{candidate, false};
    }
  }
  if (exists("index.html")) return AssetLookup{"index.html", true};
  return std::nullopt;
}

std::string_view media_type_for(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 17> kTypes{{
      {".html", "text/html"},
      {".htm", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".ttf", "font/ttf"},
      {".txt", "text/plain"},
  }};
  const std::string name_lower = lower(name);
  for (const auto& [ext, type] : kTypes) {
    // The dot is part of the match, so "app.mjs" does not end in ".js" and the table's order does
    // not matter.
    if (name_lower.size() >= ext.size() && name_lower.compare(name_lower.size() - ext.size(), ext.size(), ext) == 0) {
      return type;
    }
  }
  return "application/octet-stream";
}

}  // namespace arkvale::shell
