#include "import/import.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>

#include "crypto.hpp"
#include "import/import_internal.hpp"

namespace arkvale {

using import::scrub;

// ---- items ------------------------------------------------------------------

namespace {

void scrub_texts(CreateEntryRequest& e) noexcept {
  for (std::string* s : {&e.title, &e.username, &e.password, &e.url, &e.notes}) scrub(*s);
}

}  // namespace

ImportItem::~ImportItem() { scrub_texts(entry); }

ImportItem::ImportItem(ImportItem&& other) noexcept
    : position(other.position),
      entry(std::move(other.entry)),
      created_at(std::move(other.created_at)),
      updated_at(std::move(other.updated_at)) {
  scrub_texts(other.entry);  // a short text moves by copy and stays in the source's inline buffer
}

ImportItem& ImportItem::operator=(ImportItem&& other) noexcept {
  if (this != &other) {
    scrub_texts(entry);
    position = other.position;
    entry = std::move(other.entry);
    created_at = std::move(other.created_at);
    updated_at = std::move(other.updated_at);
    scrub_texts(other.entry);
  }
  return *this;
}

// ---- duplicates ---------------------------------------------------------------

EntryKey entry_key(std::string_view category, std::string_view title, std::string_view username,
                   std::string_view password, std::string_view url, std::string_view notes) noexcept {
  return {category, title, username, password, url, keyed_by_notes(category) ? notes : std::string_view()};
}

EntryKey entry_key(const CreateEntryRequest& e) noexcept {
  return entry_key(e.category, e.title, e.username, e.password, e.url, e.notes);
}

std::size_t DuplicateSet::Hash::operator()(const EntryKey& k) const noexcept {
  std::size_t h = 0;
  for (std::string_view part : {k.category, k.title, k.username, k.password, k.url, k.notes}) {
    h ^= std::hash<std::string_view>{}(part) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
  }
  return h;
}

std::vector<bool> find_duplicates(std::span<const EntryKey> existing, std::span<const ImportItem> items) {
  DuplicateSet seen;
  seen.reserve(existing.size() + items.size());
  for (const EntryKey& k : existing) seen.insert(k);
  std::vector<bool> duplicate(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) duplicate[i] = !seen.insert(entry_key(items[i].entry));
  return duplicate;
}

// ---- reading a file -----------------------------------------------------------

namespace {

enum class Format { Auto, ChromeCsv, FirefoxCsv, BitwardenJson, KeepassXml, ArkvaleJson };

}  // namespace

Result<ImportBatch> read_import(std::string_view content, std::string_view format_name) {
  using import::ReadOutcome;
  const auto* known = std::find(std::begin(kImportFormats), std::end(kImportFormats), format_name);
  if (known == std::end(kImportFormats)) return AppError::transfer("不支持的导入格式: " + std::string(format_name));
  const auto format = static_cast<Format>(known - std::begin(kImportFormats));

  if (content.starts_with("\xEF\xBB\xBF")) content.remove_prefix(3);
  const std::string_view body = import::trim(content);
  if (body.empty()) return AppError::transfer("导入文件为空");
  if (!utf8_check(content)) return AppError::transfer("导入文件不是有效的 UTF-8 文本");

  const char first = body.front();
  ReadOutcome outcome;
  switch (format) {
    case Format::Auto:
      if (first == '{' || first == '[') {
        outcome = import::read_json(content, import::JsonFlavour::Any);
      } else if (first == '<') {
        outcome = import::read_keepass_xml(content);
      } else {
        outcome = import::read_csv(content);
      }
      break;
    case Format::ChromeCsv:
    case Format::FirefoxCsv:
      outcome = import::read_csv(content);
      if (outcome.kind == ReadOutcome::Kind::Read && outcome.batch->format != format_name) {
        outcome = ReadOutcome::not_this_format();
      }
      break;
    case Format::BitwardenJson: outcome = import::read_json(content, import::JsonFlavour::Bitwarden); break;
    case Format::ArkvaleJson: outcome = import::read_json(content, import::JsonFlavour::Arkvale); break;
    case Format::KeepassXml: outcome = import::read_keepass_xml(content); break;
  }
  switch (outcome.kind) {
    case ReadOutcome::Kind::Read: return std::move(*outcome.batch);
    case ReadOutcome::Kind::Failed: return std::move(*outcome.error);
    case ReadOutcome::Kind::NotThisFormat: break;
  }
  return AppError::transfer(std::string(format == Format::Auto ? import::kUnrecognised : import::kWrongFormat));
}

}  // namespace arkvale

namespace arkvale::import {

// ---- tags -----------------------------------------------------------------------

void TagList::add(std::string_view tag) {
  tag = trim(tag);
  if (tag.empty() || !seen_.emplace(tag).second) return;
  tags_.emplace_back(tag);
}

void TagList::add_list(std::string_view list, std::string_view separators) {
  while (!list.empty()) {
    const std::size_t cut = list.find_first_of(separators);
    add(list.substr(0, cut));
    if (cut == std::string_view::npos) break;
    list.remove_prefix(cut + 1);
  }
}

std::string TagList::joined() const {
  std::string out;
  for (const auto& t : tags_) {
    if (!out.empty()) out += ',';
    out += t;
  }
  return out;
}

// ---- items ------------------------------------------------------------------------

void ItemBuilder::set_notes(std::string_view text) { notes.assign(text.data(), text.size()); }

void ItemBuilder::add_line(std::string_view name, std::string_view value) {
  if (value.empty()) return;
  if (!notes.empty()) notes += '\n';
  notes.append(name.data(), name.size());
  notes += ": ";
  notes.append(value.data(), value.size());
}

bool finish_item(ImportBatch& batch, ItemBuilder& b) {
  if (b.fill_title && trim(b.title).empty()) {
    const std::string_view host = url_host(b.url);
    b.title = host.empty() ? kUntitled : host;
  }
  const std::string tags = b.exact_tags ? std::string(*b.exact_tags) : b.tags.joined();
  const std::size_t sizes[] = {b.title.size(), b.username.size(), b.password.size(),
                               b.url.size(),   b.notes.size(),    tags.size()};
  // Over-long texts count too: building them cost as much. Reading stops once
  // past the bound, so the sum stays far from overflowing.
  batch.text_bytes += sizeof(ImportItem);
  for (const std::size_t size : sizes) batch.text_bytes += size;
  if (batch.text_bytes > kMaxBatchTextBytes) return false;
  for (const std::size_t size : sizes) {
    if (size > kMaxFieldBytes) return skip_item(batch, "字段过长（超过 1 MiB）");
  }
  ImportItem item;
  item.position = ++batch.total;
  item.entry.category = b.category;
  item.entry.title = b.title;
  item.entry.username = b.username;
  item.entry.password = b.password;
  item.entry.url = b.url;
  item.entry.notes.assign(b.notes.data(), b.notes.size());
  item.entry.tags = tags;
  item.entry.favorite = b.favorite;
  item.created_at = std::move(b.created_at);
  item.updated_at = std::move(b.updated_at);
  batch.items.push_back(std::move(item));
  return true;
}

bool skip_item(ImportBatch& batch, std::string reason) {
  batch.text_bytes += sizeof(ImportSkipped) + reason.size();
  if (batch.text_bytes > kMaxBatchTextBytes) return false;
  batch.skipped.push_back({++batch.total, std::move(reason)});
  return true;
}

// ---- text helpers -------------------------------------------------------------------

std::string_view trim(std::string_view s) noexcept {
  constexpr std::string_view blanks = " \t\r\n";
  const std::size_t begin = s.find_first_not_of(blanks);
  if (begin == std::string_view::npos) return {};
  return s.substr(begin, s.find_last_not_of(blanks) - begin + 1);
}

std::string_view url_origin(std::string_view url) noexcept {
  url = trim(url);
  const std::size_t scheme_end = url.find("://");
  const std::size_t authority = scheme_end == std::string_view::npos ? 0 : scheme_end + 3;
  return url.substr(0, url.find_first_of("/?#", authority));
}

std::string_view url_host(std::string_view url) noexcept {
  url = trim(url);
  const std::size_t scheme_end = url.find("://");
  if (scheme_end != std::string_view::npos) url.remove_prefix(scheme_end + 3);
  url = url.substr(0, url.find_first_of("/?#"));
  if (const std::size_t at = url.rfind('@'); at != std::string_view::npos) url.remove_prefix(at + 1);
  if (url.starts_with('['))
    return url.substr(0, url.find(']') == std::string_view::npos ? url.size() : url.find(']') + 1);
  return url.substr(0, url.find(':'));
}

// ---- times ------------------------------------------------------------------------

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date, and back (H. Hinnant's algorithms).
constexpr std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

struct Civil {
  std::int64_t year;
  unsigned month, day;
};

constexpr Civil civil_from_days(std::int64_t z) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  return {static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2), m, d};
}

constexpr std::int64_t kFirstSecond = days_from_civil(1, 1, 1) * 86400;
constexpr std::int64_t kLastSecond = days_from_civil(9999, 12, 31) * 86400 + 86399;

constexpr unsigned days_in_month(std::int64_t y, unsigned m) {
  constexpr unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return m == 2 && leap ? 29 : days[m - 1];
}

// Reads exactly n digits at pos.
bool digits(std::string_view s, std::size_t pos, std::size_t n, unsigned& out) {
  if (pos + n > s.size()) return false;
  out = 0;
  for (std::size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + static_cast<unsigned>(s[i] - '0');
  }
  return true;
}

// "YYYY-MM-DD?HH:MM:SS" at the start of s, with `sep` between date and time.
bool read_date_time(std::string_view s, std::string_view seps, std::int64_t& seconds) {
  unsigned y, mo, d, h, mi, se;
  if (s.size() < 19 || !digits(s, 0, 4, y) || s[4] != '-' || !digits(s, 5, 2, mo) || s[7] != '-' ||
      !digits(s, 8, 2, d) || seps.find(s[10]) == std::string_view::npos || !digits(s, 11, 2, h) || s[13] != ':' ||
      !digits(s, 14, 2, mi) || s[16] != ':' || !digits(s, 17, 2, se)) {
    return false;
  }
  if (y < 1 || mo < 1 || mo > 12 || d < 1 || d > days_in_month(y, mo) || h > 23 || mi > 59 || se > 60) return false;
  seconds = days_from_civil(y, mo, d) * 86400 + h * 3600 + mi * 60 + std::min(se, 59u);
  return true;
}

}  // namespace

std::optional<std::string> time_from_unix_seconds(std::int64_t seconds) {
  if (seconds < kFirstSecond || seconds > kLastSecond) return std::nullopt;
  const std::int64_t day = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
  const std::int64_t rest = seconds - day * 86400;
  const Civil c = civil_from_days(day);
  const auto rest_s = static_cast<unsigned>(rest);  // 0 .. 86399
  std::array<char, 64> buf{};
  std::snprintf(buf.data(), buf.size(), "%04u-%02u-%02u %02u:%02u:%02u", static_cast<unsigned>(c.year), c.month, c.day,
                rest_s / 3600, rest_s / 60 % 60, rest_s % 60);
  return std::string(buf.data());
}

std::optional<std::string> time_from_unix_millis(std::string_view text) {
  text = trim(text);
  if (text.empty() || text.size() > 15) return std::nullopt;  // 15 digits reach far beyond the year 9999
  std::int64_t ms = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    ms = ms * 10 + (c - '0');
  }
  return time_from_unix_seconds(ms / 1000);
}

std::optional<std::string> time_from_iso8601(std::string_view text) {
  text = trim(text);
  std::int64_t seconds = 0;
  if (!read_date_time(text, "Tt ", seconds)) return std::nullopt;
  std::size_t pos = 19;
  if (pos < text.size() && (text[pos] == '.' || text[pos] == ',')) {
    ++pos;
    const std::size_t begin = pos;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') ++pos;
    if (pos == begin) return std::nullopt;
  }
  const std::string_view zone = text.substr(pos);
  if (zone == "Z" || zone == "z" || zone.empty()) return time_from_unix_seconds(seconds);
  unsigned oh = 0, om = 0;
  const bool sign_ok = zone[0] == '+' || zone[0] == '-';
  const bool form_ok = (zone.size() == 6 && digits(zone, 1, 2, oh) && zone[3] == ':' && digits(zone, 4, 2, om)) ||
                       (zone.size() == 5 && digits(zone, 1, 2, oh) && digits(zone, 3, 2, om)) ||
                       (zone.size() == 3 && digits(zone, 1, 2, oh));
  if (!sign_ok || !form_ok || oh > 23 || om > 59) return std::nullopt;
  const std::int64_t offset = oh * 3600 + om * 60;
  return time_from_unix_seconds(zone[0] == '+' ? seconds - offset : seconds + offset);
}

std::optional<std::string> time_from_stored(std::string_view text) {
  std::int64_t seconds = 0;
  if (text.size() != 19 || !read_date_time(text, " ", seconds)) return std::nullopt;
  return time_from_unix_seconds(seconds);
}

}  // namespace arkvale::import
