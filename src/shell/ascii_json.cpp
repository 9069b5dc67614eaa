#include "ascii_json.hpp"

#include <cstdint>
#include <string>

namespace arkvale::shell {

namespace {

// The code point of the UTF-8 sequence at text[at], and its length; nullopt
// for a malformed, overlong or surrogate sequence.
std::optional<std::pair<char32_t, std::size_t>> decode(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  const std::uint8_t lead = byte(at);
  std::size_t length = 0;
  char32_t code = 0;
  char32_t least = 0;
  // Leads 0xc0 and 0xc1 could only begin overlong forms, and those above 0xf4 would pass U+10FFFF.
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2, code = lead & 0x1f, least = 0x80;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3, code = lead & 0x0f, least = 0x800;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4, code = lead & 0x07, least = 0x10000;
  } else {
    return std::nullopt;
  }
  if (at + length > text.size()) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xc0) != 0x80) return std::nullopt;
    code = (code << 6) | (byte(at + i) & 0x3f);
  }
  // Catches what the lead byte alone does not show: e0 80 80 decodes to 0, below the least value
  // 0x800 of three bytes.
  if (code < least || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return std::nullopt;
  return std::pair{code, length};
}

void append_escape(std::string& out, char32_t unit) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(unit >> shift) & 0xf];
}

}  // namespace

std::optional<SecretText> ascii_json(std::string_view text) {
  std::size_t first = 0;
  while (first < text.size() && static_cast<std::uint8_t>(text[first]) < 0x80) ++first;
  if (first == text.size()) return std::nullopt;

  std::string out;
  out.reserve(text.size() + text.size() / 8);
  out.append(text.substr(0, first));
  for (std::size_t at = first; at < text.size();) {
    if (static_cast<std::uint8_t>(text[at]) < 0x80) {
      out += text[at++];
      continue;
    }
    const auto decoded = decode(text, at);
    if (!decoded) {
      SecretText discard(std::move(out));  // wipes what was copied so far
      return std::nullopt;
    }
    const auto [code, length] = *decoded;
    if (code > 0xffff) {
      // Characters above U+FFFF need a surrogate pair: U+1F600 leaves 0xf600, whose upper bits
      // 0x3d give d83d and lower bits 0x200 give de00.
      append_escape(out, 0xd800 + ((code - 0x10000) >> 10));
      append_escape(out, 0xdc00 + ((code - 0x10000) & 0x3ff));
    } else {
      append_escape(out, code);
    }
    at += length;
  }
  return SecretText(std::move(out));
}

}  // namespace arkvale::shell
