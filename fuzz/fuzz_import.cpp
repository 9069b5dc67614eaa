// The import readers (browsers' CSV, Bitwarden JSON, KeePass XML, Arkvale's own
// export), as a hostile file would reach them. The first input byte picks the
// format name ("auto" and each format), the rest is the file's content:
// - the reader answers with a batch or a clean error, never a crash;
// - a batch names a real format, counts every item once, and holds only
//   texts that can be stored and listed (UTF-8);
// - the duplicate check runs over it, and finds a batch read twice all duplicates.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.hpp"
#include "import/import.hpp"

using namespace arkvale;
using arkvale::fuzz::is_utf8;
using arkvale::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view format = kImportFormats[data[0] % std::size(kImportFormats)];
  const std::string_view content(reinterpret_cast<const char*>(data + 1), size - 1);

  auto batch = read_import(content, format);
  if (!batch) {
    require(is_utf8(batch.error().message()), "an import error is not UTF-8");
    return 0;
  }
  require(batch->format != "auto" && (format == "auto" || batch->format == format), "the batch names another format");
  require(batch->total == batch->items.size() + batch->skipped.size(), "items and skipped do not add up");
  for (const auto& s : batch->skipped) {
    require(s.item >= 1 && s.item <= batch->total, "a skipped item's position is out of range");
    require(is_utf8(s.reason), "a skip reason is not UTF-8");
  }
  std::vector<EntryKey> keys;
  for (const auto& item : batch->items) {
    const auto& e = item.entry;
    for (const std::string* t : {&e.category, &e.title, &e.username, &e.password, &e.url, &e.notes, &e.tags}) {
      require(is_utf8(*t), "an imported text is not UTF-8");
    }
    for (const auto* time : {&item.created_at, &item.updated_at}) {
      require(!*time || (*time)->size() == 19, "an imported time is not YYYY-MM-DD HH:MM:SS");
    }
    keys.push_back(entry_key(e));
  }
  const auto fresh = find_duplicates({}, batch->items);
  require(fresh.size() == batch->items.size(), "one duplicate flag per item");
  const auto again = find_duplicates(keys, batch->items);
  for (const bool dup : again) require(dup, "an item read twice is not a duplicate");
  return 0;
}
