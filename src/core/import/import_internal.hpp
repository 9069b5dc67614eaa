// Shared pieces of the import readers: wiped buffers, the item builder that
// turns one source record into an ImportItem, and time conversion.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "crypto.hpp"
#include "import/import.hpp"

namespace arkvale::import {

// An allocator that wipes memory before handing it back, for buffers that hold
// parsed secrets: every reallocation and the final free leave zeros behind.
template <typename T>
struct WipingAllocator {
  using value_type = T;
  WipingAllocator() noexcept = default;
  template <typename U>
  WipingAllocator(const WipingAllocator<U>&) noexcept {}  // NOLINT(implicit)
  [[nodiscard]] T* allocate(std::size_t n) { return std::allocator<T>{}.allocate(n); }
  void deallocate(T* p, std::size_t n) noexcept {
    wipe_bytes(p, n * sizeof(T));
    std::allocator<T>{}.deallocate(p, n);
  }
  template <typename U>
  friend bool operator==(const WipingAllocator&, const WipingAllocator<U>&) noexcept {
    return true;
  }
};

using SecretText = std::basic_string<char, std::char_traits<char>, WipingAllocator<char>>;

// Wipes a string's whole capacity, including the inline buffer of short strings
// that neither free nor a move clears.
template <typename S>
void scrub(S& s) noexcept {
  s.clear();
  wipe_bytes(s.data(), s.capacity());
}

// A field longer than this makes its item unreadable: no real entry needs it,
// and a broken file (an unclosed quote) should not become one giant entry.
inline constexpr std::size_t kMaxFieldBytes = 1 << 20;
// What all of a file's items and skipped items may hold together, each counted
// with its own record besides its texts. A real export's items hold about the
// file's own size, but every item gets the whole path of its group or folder: a
// file of a few hundred kilobytes with one long name, or with groups nested
// thousands deep, and many items would grow to gigabytes; and a record costs far
// more than the few bytes of a blank entry (`<Entry/>`) or of a broken row that
// makes it, so a file of millions of those would too.
inline constexpr std::size_t kMaxBatchTextBytes = std::size_t{64} << 20;

// The fixed texts of the readers.
inline constexpr std::string_view kUnrecognised = "无法识别的导入文件格式";
inline constexpr std::string_view kWrongFormat = "导入文件与所选的格式不符";
inline constexpr std::string_view kUntitled = "未命名";
inline constexpr std::string_view kTooLarge = "导入文件的内容过多，无法导入";

// A whole-file outcome of one reader: the batch, "not this format" (so that
// "auto" may try another), or a failure of a file that is this format.
struct ReadOutcome {
  enum class Kind { Read, NotThisFormat, Failed };
  Kind kind = Kind::NotThisFormat;
  std::optional<ImportBatch> batch;
  std::optional<AppError> error;

  static ReadOutcome read(ImportBatch b) { return {Kind::Read, std::move(b), std::nullopt}; }
  static ReadOutcome not_this_format() { return {}; }
  static ReadOutcome failed(std::string text) {
    return {Kind::Failed, std::nullopt, AppError::transfer(std::move(text))};
  }
  // The batch passed kMaxBatchTextBytes (finish_item or skip_item said false).
  static ReadOutcome too_large() { return failed(std::string(kTooLarge)); }
};

// The readers. Each gets the text without a byte-order mark, already checked as
// UTF-8 and not empty. `want` limits the JSON reader to one of its formats.
enum class JsonFlavour { Any, Bitwarden, Arkvale };
[[nodiscard]] ReadOutcome read_csv(std::string_view text);  // Chrome or Firefox, by header
[[nodiscard]] ReadOutcome read_json(std::string_view text, JsonFlavour want);
[[nodiscard]] ReadOutcome read_keepass_xml(std::string_view text);

// Tags in the order first seen, without repeats or blanks; written comma-separated.
class TagList {
 public:
  void add(std::string_view tag);
  // Adds each part of a list separated by any of `separators`.
  void add_list(std::string_view list, std::string_view separators);
  [[nodiscard]] std::string joined() const;
  [[nodiscard]] bool empty() const noexcept { return tags_.empty(); }

 private:
  std::vector<std::string> tags_;
  std::set<std::string, std::less<>> seen_;  // a file may hold very many tags
};

// Collects one source record. The four single texts are views that must stay
// alive until finish_item(); the notes are built here.
struct ItemBuilder {
  std::string_view category = "login";
  std::string_view title, username, password, url;
  SecretText notes;  // the source's own notes, then "name: value" lines
  TagList tags;
  std::optional<std::string_view> exact_tags;  // stored as given instead of `tags`
  bool favorite = false;
  std::optional<std::string> created_at, updated_at;
  // Foreign sources: an empty title becomes the address's host (or "未命名"),
  // since the editor cannot save an entry without one.
  bool fill_title = true;

  ~ItemBuilder() { scrub(notes); }
  void set_notes(std::string_view text);
  // Appends "name: value" on a line of its own; nothing for an empty value.
  void add_line(std::string_view name, std::string_view value);
};

// Adds the item, or a skip when a field is too long, to the batch at the next
// position. False, with nothing added, once the batch would pass
// kMaxBatchTextBytes: the reader then fails with kTooLarge.
[[nodiscard]] bool finish_item(ImportBatch& batch, ItemBuilder& b);
// Adds a skip at the next position; false, as finish_item, once past the bound.
[[nodiscard]] bool skip_item(ImportBatch& batch, std::string reason);

// The host of an address ("https://user@a.example.com:8443/x" -> "a.example.com"); empty if none.
[[nodiscard]] std::string_view url_host(std::string_view url) noexcept;
// The scheme and authority ("https://a.example.com:8443"); the whole text when it has no path.
[[nodiscard]] std::string_view url_origin(std::string_view url) noexcept;
[[nodiscard]] std::string_view trim(std::string_view s) noexcept;

// Times in the stored layout "YYYY-MM-DD HH:MM:SS" (UTC); nullopt when the text
// is not a time of years 1 to 9999.
[[nodiscard]] std::optional<std::string> time_from_unix_seconds(std::int64_t seconds);
[[nodiscard]] std::optional<std::string> time_from_unix_millis(std::string_view digits);
// ISO 8601 / RFC 3339: "2024-03-05T14:07:09.123Z", "+08:00" offsets, no zone = UTC.
[[nodiscard]] std::optional<std::string> time_from_iso8601(std::string_view text);
// Already in the stored layout (checked, returned unchanged).
[[nodiscard]] std::optional<std::string> time_from_stored(std::string_view text);

}  // namespace arkvale::import
