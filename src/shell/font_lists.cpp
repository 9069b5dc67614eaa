#include "font_lists.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <map>
#include <optional>
#include <vector>

namespace arkvale::shell {

namespace {

constexpr std::string_view kPrefix = "--font-";

// CSS's generic families: always served, and only ever written unquoted.
constexpr std::array<std::string_view, 13> kGeneric = {
    "serif", "sans-serif", "cursive",  "fantasy",       "monospace",    "system-ui", "emoji",
    "math",  "fangsong",   "ui-serif", "ui-sans-serif", "ui-monospace", "ui-rounded"};

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

bool is_name_char(char c) {
  const auto u = static_cast<unsigned char>(c);
  return std::isalnum(u) != 0 || c == '-' || c == '_' || u >= 0x80;
}

// A CSS identifier without escapes.
bool is_identifier(std::string_view word) {
  if (word.empty() || !std::all_of(word.begin(), word.end(), is_name_char)) return false;
  const std::string_view rest = word.front() == '-' ? word.substr(1) : word;
  return !rest.empty() && std::isdigit(static_cast<unsigned char>(rest.front())) == 0;
}

bool is_quote(char c) { return c == '"' || c == '\''; }

// Just past the end of the string that opens at `at` (its closing quote, or
// the end of the text).
std::size_t past_string(std::string_view css, std::size_t at) {
  std::size_t end = at + 1;
  while (end < css.size() && css[end] != css[at]) end += css[end] == '\\' ? 2 : 1;
  return std::min(end + 1, css.size());
}

// Where the value that starts at `at` ends: the first ';' or '}' outside
// strings, or the end of the text.
std::size_t value_end(std::string_view css, std::size_t at) {
  while (at < css.size() && css[at] != ';' && css[at] != '}') {
    at = is_quote(css[at]) ? past_string(css, at) : at + 1;
  }
  return at;
}

// The style sheet with its comments blanked out, strings kept as they are.
std::string without_comments(std::string_view css) {
  std::string out;
  out.reserve(css.size());
  for (std::size_t i = 0; i < css.size();) {
    const char c = css[i];
    if (is_quote(c)) {
      const std::size_t end = past_string(css, i);
      out.append(css.substr(i, end - i));
      i = end;
    } else if (css.substr(i, 2) == "/*") {
      const std::size_t end = css.find("*/", i + 2);
      out += ' ';
      i = end == std::string_view::npos ? css.size() : end + 2;
    } else {
      out += c;
      ++i;
    }
  }
  return out;
}

struct Family {
  std::string written;  // as the list is written again
  std::string name;     // what the system is asked for
  bool always = false;  // a generic family, or one the web view names itself
};

// One family of a list, or nullopt for anything but a plain name.
std::optional<Family> family_of(std::string_view item) {
  item = trimmed(item);
  if (item.empty()) return std::nullopt;
  if (is_quote(item.front())) {
    if (item.size() < 2 || item.back() != item.front()) return std::nullopt;
    const std::string_view name = item.substr(1, item.size() - 2);
    if (name.empty() || name.find(item.front()) != std::string_view::npos ||
        name.find('\\') != std::string_view::npos) {
      return std::nullopt;
    }
    return Family{std::string(item), std::string(name), false};
  }
  // Unquoted: identifiers separated by blanks, meaning one name.
  std::string name;
  std::size_t words = 0;
  while (!item.empty()) {
    const auto end = static_cast<std::size_t>(std::find_if(item.begin(), item.end(), is_space) - item.begin());
    const std::string_view word = item.substr(0, end);
    if (!is_identifier(word)) return std::nullopt;
    if (!name.empty()) name += ' ';
    name += word;
    ++words;
    item = trimmed(item.substr(end));
  }
  const std::string folded = lower(name);
  for (const std::string_view keyword : {"inherit", "initial", "unset", "revert", "revert-layer", "default"}) {
    if (folded == keyword) return std::nullopt;
  }
  const bool generic = words == 1 && std::find(kGeneric.begin(), kGeneric.end(), folded) != kGeneric.end();
  const bool webkit = words == 1 && folded.starts_with("-webkit-");
  return Family{name, name, generic || webkit};
}

// A font list's families, or nullopt when the value is not one.
std::optional<std::vector<Family>> font_list_of(std::string_view value) {
  std::vector<Family> families;
  std::size_t start = 0;
  std::size_t i = 0;
  while (true) {
    if (i < value.size() && is_quote(value[i])) {
      i = past_string(value, i);
    } else if (i < value.size() && value[i] != ',') {
      ++i;
    } else {  // a comma outside strings, or the end
      std::optional<Family> family = family_of(value.substr(start, i - start));
      if (!family) return std::nullopt;
      families.push_back(std::move(*family));
      if (i >= value.size()) break;
      start = ++i;
    }
  }
  if (!families.back().always) return std::nullopt;
  return families;
}

// Every declaration of a custom property named "--font-…": name and value.
std::vector<std::pair<std::string, std::string>> font_declarations(const std::string& css) {
  std::vector<std::pair<std::string, std::string>> found;
  char previous = '{';  // the last character outside blanks and strings
  for (std::size_t i = 0; i < css.size();) {
    const char c = css[i];
    if (is_quote(c)) {
      i = past_string(css, i);
      previous = c;
      continue;
    }
    if ((previous == '{' || previous == ';') && css.compare(i, kPrefix.size(), kPrefix) == 0) {
      std::size_t end = i + kPrefix.size();
      while (end < css.size() && is_name_char(css[end])) ++end;
      const std::string name = css.substr(i, end - i);
      while (end < css.size() && is_space(css[end])) ++end;
      if (end < css.size() && css[end] == ':') {
        const std::size_t stop = value_end(css, end + 1);
        found.emplace_back(name, css.substr(end + 1, stop - end - 1));
        i = stop;
        continue;
      }
    }
    if (!is_space(c)) previous = c;
    ++i;
  }
  return found;
}

std::string joined(const std::vector<Family>& families) {
  std::string out;
  for (const Family& family : families) {
    if (!out.empty()) out += ", ";
    out += family.written;
  }
  return out;
}

}  // namespace

std::string font_lists_without_missing(std::string_view css,
                                       const std::function<bool(std::string_view family)>& provided) {
  // Per property its one list, or nullopt where that is unclear.
  std::map<std::string, std::optional<std::vector<Family>>> lists;
  for (auto& [name, value] : font_declarations(without_comments(css))) {
    std::optional<std::vector<Family>> list = font_list_of(value);
    const auto [at, added] = lists.try_emplace(name, list);
    if (!added && (!list || !at->second || joined(*list) != joined(*at->second))) at->second = std::nullopt;
  }
  std::string declarations;
  for (const auto& [name, list] : lists) {
    if (!list) continue;
    std::vector<Family> kept;
    for (const Family& family : *list) {
      if (family.always || provided(family.name)) kept.push_back(family);
    }
    if (kept.size() == list->size()) continue;
    declarations += name + ": " + joined(kept) + " !important;";
  }
  return declarations.empty() ? std::string() : ":root { " + declarations + " }";
}

}  // namespace arkvale::shell
