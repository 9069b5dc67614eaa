/*
 * Turns parsed JSON into record structs and writes structs back as JSON text. Reading runs through
 * one FieldReader per record: read_record names the fields, read_with tries them in order, and the
 * first failure leaves its message in a string that becomes the Serialize error. Writing bypasses
 * the JSON library and appends straight to a string, which fixes the key order. The entry writers
 * share append_entry, which relies on append_json_string leaving the output untouched when it
 * fails.
 */
#include "models.hpp"

#include <array>
#include <cstring>
#include <limits>

#include "crypto.hpp"

namespace arkvale {

namespace {

using json = nlohmann::json;

std::string describe(const json& v) {
  switch (v.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return "boolean `" + v.dump() + "`";
    case json::value_t::string: return "string " + v.dump();
    case json::value_t::number_integer:
    case json::value_t::number_unsigned: return "integer `" + v.dump() + "`";
    case json::value_t::number_float: return "floating point `" + v.dump() + "`";
    case json::value_t::array: return "array";
    case json::value_t::object: return "object";
    default: return "value";
  }
}

// Field access for one record: each call checks presence and JSON type.
class FieldReader {
 public:
  // Keeps references only, so both the JSON value and the error string must outlive the reader.
  FieldReader(const json& j, std::string& error) : j_(j), error_(error) {}

  bool object() {
    if (j_.is_object()) return true;
    error_ = "invalid type: " + describe(j_) + ", expected an object";
    return false;
  }
  bool text(const char* key, std::string& out) {
    const json* v = find(key);
    if (!v) return false;
    if (!v->is_string()) return mistyped(key, *v, "a string");
    out = v->get_ref<const std::string&>();
    return true;
  }
  bool flag(const char* key, bool& out) {
    const json* v = find(key);
    if (!v) return false;
    if (!v->is_boolean()) return mistyped(key, *v, "a boolean");
    out = v->get<bool>();
    return true;
  }
  // A number above 64 bits is parsed as floating point, so it fails the type check like 5.0 does,
  // not the range check.
  template <typename U>
  bool unsigned_int(const char* key, U& out, const char* expected) {
    const json* v = find(key);
    if (!v) return false;
    // Non-negative integers parse as unsigned; negative ones as signed, fractions as float.
    if (!v->is_number_unsigned()) return mistyped(key, *v, expected);
    const auto value = v->get<std::uint64_t>();
    // Compared at full width before the cast: 4294967296 would otherwise turn into 0 in a 32-bit
    // field. For a 64-bit U this test cannot be true.
    if (value > std::numeric_limits<U>::max()) {
      error_ = "invalid value: integer `" + std::to_string(value) + "`, expected " + expected + " at key `" + key + "`";
      return false;
    }
    out = static_cast<U>(value);
    return true;
  }

 private:
  // Returns a pointer into the parsed value, without a copy. A key holding null counts as present,
  // so it is reported as mistyped rather than missing.
  const json* find(const char* key) {
    const auto it = j_.find(key);
    if (it == j_.end()) {
      error_ = std::string("missing field `") + key + "`";
      return nullptr;
    }
    return &*it;
  }
  // Returns false so that callers can return it directly. {"title":5} gives "invalid type: integer
  // `5`, expected a string at key `title`".
  bool mistyped(const char* key, const json& v, const char* expected) {
    error_ = "invalid type: " + describe(v) + ", expected " + expected + " at key `" + key + "`";
    return false;
  }
  const json& j_;
  std::string& error_;
};

// A template because the create and update requests are separate types with the same eight
// members. The && chain stops at the first failure, so its message is not overwritten by a later
// one.
template <typename R>
bool read_entry_fields(FieldReader& r, R& out) {
  return r.text("category", out.category) && r.text("title", out.title) && r.text("username", out.username) &&
         r.text("password", out.password) && r.text("url", out.url) && r.text("notes", out.notes) &&
         r.text("tags", out.tags) && r.flag("favorite", out.favorite);
}

// Reads one record: an object whose fields `fields` reads, stopping at the first failure.
template <typename Record, typename Fields>
Result<Record> read_with(const json& j, Fields fields) {
  std::string error;
  FieldReader r(j, error);
  Record out;
  // The object check comes first; without it, an array would be reported as a missing field. A
  // partly filled record is dropped here.
  if (!r.object() || !fields(r, out)) return AppError::serialize(std::move(error));
  return out;
}

constexpr const char* kU32 = "an unsigned 32-bit integer";
constexpr const char* kU64 = "a non-negative integer within 64 bits";

}  // namespace

template <>
Result<CreateEntryRequest> read_record(const json& j) {
  return read_with<CreateEntryRequest>(
      j, [](FieldReader& r, CreateEntryRequest& out) { return read_entry_fields(r, out); });
}

template <>
Result<UpdateEntryRequest> read_record(const json& j) {
  return read_with<UpdateEntryRequest>(
      j, [](FieldReader& r, UpdateEntryRequest& out) { return r.text("id", out.id) && read_entry_fields(r, out); });
}

template <>
Result<AppSettings> read_record(const json& j) {
  return read_with<AppSettings>(j, [](FieldReader& r, AppSettings& out) {
    return r.unsigned_int("auto_lock_minutes", out.auto_lock_minutes, kU32) &&
           r.unsigned_int("clipboard_clear_seconds", out.clipboard_clear_seconds, kU32) &&
           r.unsigned_int("password_visible_seconds", out.password_visible_seconds, kU32);
  });
}

template <>
Result<PasswordGeneratorConfig> read_record(const json& j) {
  // Only the type and the 64-bit range of length are checked here; 0 passes, and so do four false
  // flags.
  return read_with<PasswordGeneratorConfig>(j, [](FieldReader& r, PasswordGeneratorConfig& out) {
    return r.unsigned_int("length", out.length, kU64) && r.flag("uppercase", out.uppercase) &&
           r.flag("lowercase", out.lowercase) && r.flag("numbers", out.numbers) && r.flag("symbols", out.symbols);
  });
}

Result<AppSettings> settings_from_json(std::string_view text) {
  json j = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (j.is_discarded()) {
    // Parse again with exceptions only to obtain the reader's description.
    try {
      j = json::parse(text);
    } catch (const json::exception& e) {
      return AppError::serialize(e.what());
    }
  }
  return read_record<AppSettings>(j);
}

// The values are plain numbers, so nothing needs escaping. The keys must match those read_record
// requires, or stored settings would no longer load.
std::string settings_to_json(const AppSettings& s) {
  return "{\"auto_lock_minutes\":" + std::to_string(s.auto_lock_minutes) +
         ",\"clipboard_clear_seconds\":" + std::to_string(s.clipboard_clear_seconds) +
         ",\"password_visible_seconds\":" + std::to_string(s.password_visible_seconds) + "}";
}

namespace {

// True when none of the eight bytes in w is non-ASCII, a control character, '"' or '\\'.
constexpr bool plain_word(std::uint64_t w) {
  constexpr std::uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
  // Nonzero exactly when some byte of x is zero: 0x00 - 0x01 sets the high bit, and ~x discards
  // bytes that already had it. A borrow may also flag a 0x01 byte above a zero one, which is
  // harmless since only zero or nonzero matters.
  auto has_zero = [](std::uint64_t x) { return (x - ones) & ~x & highs; };
  // Each term turns a forbidden byte into zero: masking with 0x60 clears control characters (0x0a
  // gives 0, 'A' gives 0x40), and XOR with 0x22 or 0x5c clears the quote or backslash.
  return ((w & highs) | has_zero(w & (0x60ull * ones)) | has_zero(w ^ (0x22ull * ones)) |
          has_zero(w ^ (0x5cull * ones))) == 0;
}

}  // namespace

Status append_json_string(std::string& out, std::string_view text) {
  // Fast path: plain ASCII needs neither a UTF-8 check nor escapes.
  std::size_t i = 0;
  for (std::uint64_t w = 0; i + 8 <= text.size(); i += 8) {
    std::memcpy(&w, text.data() + i, 8);
    if (!plain_word(w)) break;
  }
  // True only if the word loop ran out of full words; a break leaves i + 8 within the text. With
  // 19 plain bytes, i stops at 16 and the last three are checked singly. Empty text passes
  // straight through and gives "".
  if (i + 8 > text.size()) {
    while (i < text.size()) {
      const auto c = static_cast<unsigned char>(text[i]);
      if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\') break;
      ++i;
    }
    if (i == text.size()) {
      out += '"';
      out += text;
      out += '"';
      return {};
    }
  }
  // Checked before the first append, so a failure leaves out unchanged. The slow path then starts
  // again from the first byte.
  if (auto valid = utf8_check(text); !valid) return AppError::serialize(valid.error().detail());
  static constexpr char hex[] = "0123456789abcdef";
  static constexpr auto needs_escape = [] {
    std::array<bool, 256> t{};
    for (int c = 0; c < 0x20; ++c) t[c] = true;
    t['"'] = t['\\'] = true;
    return t;
  }();
  out += '"';
  std::size_t run = 0;  // start of the pending run of bytes that need no escape
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (!needs_escape[c]) continue;
    // Copies the clean bytes in one go before the escape. For a"b, the quote at index 1 flushes a,
    // sets run to 2, and the append after the loop adds b.
    out.append(text.data() + run, i - run);
    run = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        out += "\\u00";
        out += hex[c >> 4];
        out += hex[c & 15];
    }
  }
  out.append(text.data() + run, text.size() - run);
  out += '"';
  return {};
}

namespace {

// How a text that is not UTF-8 is written: refused, or with each bad sequence replaced by U+FFFD.
enum class BadText { Refuse, Replace };

// One entry object; `pad` is the indentation of its keys, empty when compact.
Status append_entry(std::string& out, const EntryView& e, std::string_view pad, std::string_view close_pad,
                    BadText bad_text) {
  // Matched to e.texts by position, so this order, the one in EntryView and the one in view_of
  // must change together.
  static constexpr const char* text_keys[] = {"id",       "category", "title", "username",
                                              "password", "url",      "notes", "tags"};
  static constexpr const char* time_keys[] = {"created_at", "updated_at", "last_used_at"};
  const bool pretty = !pad.empty();
  // Starts with the quote that closes the key name.
  const std::string_view sep = pretty ? "\": " : "\":";
  bool first = true;
  auto key = [&](const char* name) {
    if (!first) out += ',';
    first = false;
    if (pretty) {
      out += '\n';
      out += pad;
    }
    out += '"';
    out += name;
    out += sep;
  };
  auto text = [&](const char* name, std::string_view value) -> Status {
    key(name);
    auto r = append_json_string(out, value);  // writes nothing when it fails
    // The key is already in out, so the retry must add just the value; that holds because the
    // failed attempt wrote nothing.
    if (!r && bad_text == BadText::Replace) r = append_json_string(out, utf8_replace_invalid(value));
    if (!r) return AppError::serialize(r.error().detail() + " in field `" + name + "`");
    return {};
  };
  // A later failure returns with this brace and the fields written so far still in out.
  out += '{';
  for (std::size_t k = 0; k < e.texts.size(); ++k) {
    if (auto r = text(text_keys[k], e.texts[k]); !r) return r;
  }
  key("favorite");
  out += e.favorite ? "true" : "false";
  for (std::size_t k = 0; k < e.times.size(); ++k) {
    if (auto r = text(time_keys[k], e.times[k]); !r) return r;
  }
  if (pretty) {
    out += '\n';
    out += close_pad;
  }
  out += '}';
  return {};
}

// The views point into e, which must stay alive and unchanged while they are used.
EntryView view_of(const PasswordEntry& e) {
  return {{e.id, e.category, e.title, e.username, e.password, e.url, e.notes, e.tags},
          e.favorite,
          {e.created_at, e.updated_at, e.last_used_at}};
}

}  // namespace

// An indent of 0 or less leaves both pads empty, which is what marks compact output. With 2,
// braces sit at two spaces and keys at four. The extra 2 reserved bytes are for the brackets.
EntryListWriter::EntryListWriter(int indent, std::size_t reserve)
    : pad1_(indent > 0 ? static_cast<std::size_t>(indent) : 0, ' '),
      pad2_(indent > 0 ? 2 * static_cast<std::size_t>(indent) : 0, ' ') {
  out_.reserve(reserve + 2);
  out_ += '[';
}

Status EntryListWriter::add(const EntryView& e) {
  if (count_++) out_ += ',';
  if (!pad1_.empty()) {
    out_ += '\n';
    out_ += pad1_;
  }
  // A damaged clear column must not hide every other entry: its row is listed repaired.
  return append_entry(out_, e, pad2_, pad1_, BadText::Replace);
}

// Moves the buffer out, so call it once, after the last add. With no entries the line break is
// skipped and the result stays "[]".
std::string EntryListWriter::finish() {
  if (!pad1_.empty() && count_) out_ += '\n';
  out_ += ']';
  return std::move(out_);
}

// Unlike the list writer, refuses invalid UTF-8: the caller gets an error naming the field, and
// the partial text is discarded.
Result<std::string> entry_to_json(const PasswordEntry& e) {
  std::string out;
  ARKVALE_TRY(append_entry(out, view_of(e), {}, {}, BadText::Refuse));
  return out;
}

}  // namespace arkvale
