// Reading password files of other managers and browsers (and Arkvale's own
// export) into entries ready to be written. Reading only: nothing here touches
// the vault, the keys or the database; the caller seals and stores.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "arkvale/errors.hpp"
#include "models.hpp"

namespace arkvale {

// The format names a caller may ask for; "auto" recognises the others from the content.
inline constexpr std::string_view kImportFormats[] = {"auto",           "chrome_csv",  "firefox_csv",
                                                      "bitwarden_json", "keepass_xml", "arkvale_json"};

// One entry read from the file. Its texts are wiped when it is dropped or moved
// from, so parsed passwords do not outlive the batch.
struct ImportItem {
  std::size_t position = 0;  // 1-based, among all items found in the file (read or skipped)
  CreateEntryRequest entry;
  // "YYYY-MM-DD HH:MM:SS" in UTC, where the source keeps the time; otherwise empty.
  std::optional<std::string> created_at;
  std::optional<std::string> updated_at;

  ImportItem() = default;
  ~ImportItem();
  ImportItem(ImportItem&& other) noexcept;
  ImportItem& operator=(ImportItem&& other) noexcept;
  ImportItem(const ImportItem&) = delete;
  ImportItem& operator=(const ImportItem&) = delete;
};

// An item that was found but could not be read; the others are still read.
struct ImportSkipped {
  std::size_t item = 0;  // 1-based position, as ImportItem::position
  std::string reason;    // Chinese text for the page
  friend bool operator==(const ImportSkipped&, const ImportSkipped&) = default;
};

struct ImportBatch {
  std::string format;     // the format read, never "auto"
  std::size_t total = 0;  // items found: items.size() + skipped.size()
  std::vector<ImportItem> items;
  std::vector<ImportSkipped> skipped;
  std::size_t text_bytes = 0;  // the items and skips built so far, over-long ones included
};

// Reads a whole file's text in the named format. Fails (Transfer kind, the core's
// own texts) on an empty file, text that is not UTF-8, an unknown format name,
// content that is not in the asked format (or, for "auto", in none), and a file
// that is broken as a whole (bad JSON or XML, too deeply nested, a DTD).
// Items that cannot be read are listed in `skipped`.
[[nodiscard]] Result<ImportBatch> read_import(std::string_view content, std::string_view format);

// The fields that make an imported item the same as an entry: category, title,
// user name, password and address; for a secure note also its text, which is
// the note itself (two notes named alike are two notes). Views only: the
// caller keeps the texts alive.
struct EntryKey {
  std::string_view category, title, username, password, url;
  std::string_view notes;  // empty unless the category is "note"
  friend bool operator==(const EntryKey&, const EntryKey&) = default;
};
[[nodiscard]] EntryKey entry_key(std::string_view category, std::string_view title, std::string_view username,
                                 std::string_view password, std::string_view url, std::string_view notes) noexcept;
[[nodiscard]] EntryKey entry_key(const CreateEntryRequest& e) noexcept;
// Whether an entry of this category is told apart by its notes as well.
[[nodiscard]] inline bool keyed_by_notes(std::string_view category) noexcept { return category == "note"; }

// A set of entry keys (views into the caller's texts; nothing secret is copied).
class DuplicateSet {
 public:
  void reserve(std::size_t n) { keys_.reserve(n); }
  [[nodiscard]] bool contains(const EntryKey& key) const { return keys_.contains(key); }
  // Adds key; false when an equal key was there already.
  bool insert(const EntryKey& key) { return keys_.insert(key).second; }

 private:
  struct Hash {
    std::size_t operator()(const EntryKey& k) const noexcept;
  };
  std::unordered_set<EntryKey, Hash> keys_;
};

// For each item, whether it equals one of `existing` or an earlier item of the
// same batch; importing only the others makes a second import of a file add nothing.
[[nodiscard]] std::vector<bool> find_duplicates(std::span<const EntryKey> existing, std::span<const ImportItem> items);

}  // namespace arkvale
