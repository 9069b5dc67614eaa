#include "url.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "config.hpp"

namespace arkvale::shell {

namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

bool has_control_or_space(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](unsigned char c) { return c <= 0x20 || c == 0x7f; });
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

bool is_openable_url(std::string_view url) {
  if (has_control_or_space(url)) return false;
  const std::optional<std::string> scheme = scheme_of(url);
  if (!scheme) return false;
  return std::find(kOpenableSchemes.begin(), kOpenableSchemes.end(), *scheme) != kOpenableSchemes.end();
}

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
