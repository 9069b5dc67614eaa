// The record readers and writers at the bridge: the argument records a page
// sends (entries, settings, generator configuration), the settings text the
// vault stores, and the JSON string writer. The input is taken as JSON text:
// - each reader accepts or refuses it with a clean message;
// - what a reader accepts, the writer writes and the reader reads back equal;
// - stored settings text never crashes its parser;
// - any bytes written as a JSON string read back equal, or are refused
//   exactly when they are not UTF-8.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "fuzz_support.hpp"
#include "models.hpp"

using namespace arkvale;
using arkvale::fuzz::require;
using nlohmann::json;

namespace {

template <typename Record>
Result<Record> read_checked(const json& j) {
  auto r = read_record<Record>(j);
  if (!r) require(fuzz::is_page_text(r.error().message()), "a reader's refusal is not clean UTF-8");
  return r;
}

void entry_round_trip(const EntryRow& row) {
  PasswordEntry e;
  static_cast<EntryRow&>(e) = row;
  e.created_at = e.updated_at = e.last_used_at = "2024-01-02 03:04:05";
  auto text = entry_to_json(e);
  require(text.has_value(), "a read entry cannot be written");
  const json back = json::parse(*text, nullptr, false);
  require(!back.is_discarded(), "a written entry is not JSON");
  auto again = read_record<UpdateEntryRequest>(back);
  require(again.has_value(), "a written entry cannot be read back");
  require(again->id == row.id && again->category == row.category && again->title == row.title &&
              again->username == row.username && again->password == row.password && again->url == row.url &&
              again->notes == row.notes && again->tags == row.tags && again->favorite == row.favorite,
          "an entry read back differs");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  (void)settings_from_json(text);

  std::string written;
  if (append_json_string(written, text)) {
    const json back = json::parse(written, nullptr, false);
    require(back.is_string() && back.get_ref<const std::string&>() == text,
            "a written JSON string reads back different");
  } else {
    require(!fuzz::is_utf8(text), "append_json_string refused valid UTF-8");
  }

  const json j = json::parse(text, nullptr, false);
  if (j.is_discarded()) return 0;
  if (auto settings = read_checked<AppSettings>(j)) {
    auto back = read_record<AppSettings>(json::parse(settings_to_json(*settings)));
    require(back && *back == *settings, "settings read back differ");
    auto stored = settings_from_json(settings_to_json(*settings));
    require(stored && *stored == *settings, "stored settings read back differ");
  }
  if (auto create = read_checked<CreateEntryRequest>(j)) {
    EntryRow row;
    row.id = "00000000-0000-4000-8000-000000000000";
    row.category = create->category;
    row.title = create->title;
    row.username = create->username;
    row.password = create->password;
    row.url = create->url;
    row.notes = create->notes;
    row.tags = create->tags;
    row.favorite = create->favorite;
    entry_round_trip(row);
  }
  if (auto update = read_checked<UpdateEntryRequest>(j)) entry_round_trip(*update);
  (void)read_checked<PasswordGeneratorConfig>(j);
  // The argument object itself, as the dispatcher holds it: each key's value read as each record.
  if (j.is_object()) {
    for (const auto& [key, value] : j.items()) {
      (void)read_checked<AppSettings>(value);
      (void)read_checked<CreateEntryRequest>(value);
      (void)read_checked<PasswordGeneratorConfig>(value);
    }
  }
  return 0;
}
