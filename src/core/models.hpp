// The records that cross the command bridge, with their strict JSON readers
// and their writers (fixed key order, UTF-8 written as is).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "arkvale/errors.hpp"
#include "db.hpp"

namespace arkvale {

// One vault entry as the core returns it, all fields in clear text. It has the
// twelve fields of a stored row, so a listing turns rows into entries in place
// (each sealed text replaced by its plaintext).
using PasswordEntry = StoredEntry;

struct CreateEntryRequest {
  std::string category;
  std::string title;
  std::string username;
  std::string password;
  std::string url;
  std::string notes;
  std::string tags;
  bool favorite = false;
};

// The entry to change and all eight of its new fields: the columns an update
// writes, here still in clear text.
using UpdateEntryRequest = EntryRow;

struct AppSettings {
  std::uint32_t auto_lock_minutes = 5;
  std::uint32_t clipboard_clear_seconds = 30;
  std::uint32_t password_visible_seconds = 30;
  friend bool operator==(const AppSettings&, const AppSettings&) = default;
};

struct PasswordGeneratorConfig {
  std::uint64_t length = 16;
  bool uppercase = true;
  bool lowercase = true;
  bool numbers = true;
  bool symbols = true;
};

// Readers of CreateEntryRequest, UpdateEntryRequest, AppSettings and
// PasswordGeneratorConfig: every listed key required, any order, other keys
// ignored, exact JSON types. A failure is the Serialize kind carrying the
// reader's message, which names the offending key.
template <typename Record>
[[nodiscard]] Result<Record> read_record(const nlohmann::json& j);

// Parses stored settings text; a failure is the Serialize kind.
[[nodiscard]] Result<AppSettings> settings_from_json(std::string_view text);

// The twelve fields of an entry, viewed where they lie (for writing without copies).
struct EntryView {
  std::array<std::string_view, 8> texts;  // id, category, title, username, password, url, notes, tags
  bool favorite = false;
  std::array<std::string_view, 3> times;  // created_at, updated_at, last_used_at
};

// Writes a JSON array of entries one at a time: compact (indent <= 0) or
// pretty-printed with `indent` spaces per level ("[]" when empty either way).
class EntryListWriter {
 public:
  explicit EntryListWriter(int indent = 0, std::size_t reserve = 0);
  [[nodiscard]] Status add(const EntryView& entry);
  [[nodiscard]] std::string finish();

 private:
  std::string out_;
  std::string pad1_, pad2_;
  std::size_t count_ = 0;
};

// Writers. Text must be valid UTF-8; otherwise the Serialize kind names the field.
[[nodiscard]] std::string settings_to_json(const AppSettings& s);
[[nodiscard]] Result<std::string> entry_to_json(const PasswordEntry& e);
// Appends text as a JSON string literal (standard escaping, non-ASCII as is).
[[nodiscard]] Status append_json_string(std::string& out, std::string_view text);

}  // namespace arkvale
