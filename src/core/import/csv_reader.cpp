// The password CSV files of Chromium-based browsers (name,url,username,password
// and, in newer versions, note) and of Firefox (url,username,password,httpRealm,
// formActionOrigin,guid,timeCreated,timeLastUsed,timePasswordChanged), told
// apart by their header. Columns are found by name, so their order does not
// matter and an unknown column ends up as a "name: value" line in the notes.
#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "import/import_internal.hpp"

namespace arkvale::import {

namespace {

using Fields = std::vector<SecretText, WipingAllocator<SecretText>>;

// RFC 4180 records: fields separated by commas, records by CRLF, LF or CR;
// a quoted field may hold commas, line breaks and doubled quotes. Read
// leniently like the browsers do: text after a closing quote is kept as is.
class CsvRecords {
 public:
  enum class Status { Record, End, Unclosed };
  explicit CsvRecords(std::string_view text) : text_(text) {}

  // Reads the next record into fields[0, count); the buffers are reused.
  Status next(Fields& fields, std::size_t& count) {
    count = 0;
    if (pos_ >= text_.size()) return Status::End;
    const std::size_t n = text_.size();
    SecretText* field = &new_field(fields, count);
    for (;;) {
      if (pos_ < n && text_[pos_] == '"') {
        ++pos_;
        for (;;) {
          const std::size_t quote = text_.find('"', pos_);
          if (quote == std::string_view::npos) {
            field->append(text_.data() + pos_, n - pos_);
            pos_ = n;
            return Status::Unclosed;
          }
          field->append(text_.data() + pos_, quote - pos_);
          pos_ = quote + 1;
          if (pos_ < n && text_[pos_] == '"') {
            *field += '"';
            ++pos_;
            continue;
          }
          break;
        }
      }
      std::size_t end = text_.find_first_of(",\r\n", pos_);
      if (end == std::string_view::npos) end = n;
      field->append(text_.data() + pos_, end - pos_);
      pos_ = end;
      if (pos_ == n) return Status::Record;
      const char c = text_[pos_++];
      if (c == ',') {
        field = &new_field(fields, count);
        continue;
      }
      if (c == '\r' && pos_ < n && text_[pos_] == '\n') ++pos_;
      return Status::Record;
    }
  }

 private:
  static SecretText& new_field(Fields& fields, std::size_t& count) {
    if (count == fields.size()) fields.emplace_back();
    SecretText& f = fields[count++];
    f.clear();
    return f;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

enum class Column {
  Name,
  Url,
  Username,
  Password,
  Note,  // Chrome
  HttpRealm,
  FormActionOrigin,
  Guid,
  TimeCreated,
  TimeLastUsed,
  TimePasswordChanged,  // Firefox
  Other
};

struct Named {
  std::string_view name;  // lower case
  Column column;
};
constexpr std::array<Named, 5> kChrome{{{"name", Column::Name},
                                        {"url", Column::Url},
                                        {"username", Column::Username},
                                        {"password", Column::Password},
                                        {"note", Column::Note}}};
constexpr std::array<Named, 9> kFirefox{{{"url", Column::Url},
                                         {"username", Column::Username},
                                         {"password", Column::Password},
                                         {"httprealm", Column::HttpRealm},
                                         {"formactionorigin", Column::FormActionOrigin},
                                         {"guid", Column::Guid},
                                         {"timecreated", Column::TimeCreated},
                                         {"timelastused", Column::TimeLastUsed},
                                         {"timepasswordchanged", Column::TimePasswordChanged}}};

// ASCII case-insensitive; `lower` is in lower case already.
bool same_name(std::string_view text, std::string_view lower) {
  return text.size() == lower.size() && std::equal(text.begin(), text.end(), lower.begin(), [](char a, char b) {
           return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
         });
}

// Each header column's meaning in `known`; false unless every column of `required` is present.
template <std::size_t N>
bool map_header(const std::vector<std::string_view>& header, const std::array<Named, N>& known,
                std::initializer_list<Column> required, std::vector<Column>& out) {
  out.assign(header.size(), Column::Other);
  std::array<bool, static_cast<std::size_t>(Column::Other)> seen{};
  for (std::size_t i = 0; i < header.size(); ++i) {
    const auto it =
        std::find_if(known.begin(), known.end(), [&](const Named& k) { return same_name(header[i], k.name); });
    // A repeated column name keeps its first meaning; later ones are plain extra columns.
    if (it != known.end() && !seen[static_cast<std::size_t>(it->column)]) {
      seen[static_cast<std::size_t>(it->column)] = true;
      out[i] = it->column;
    }
  }
  return std::all_of(required.begin(), required.end(), [&](Column c) { return seen[static_cast<std::size_t>(c)]; });
}

bool blank(const Fields& fields, std::size_t count) {
  return std::all_of(fields.begin(), fields.begin() + static_cast<std::ptrdiff_t>(count),
                     [](const SecretText& f) { return f.empty(); });
}

std::string_view view(const SecretText& s) { return {s.data(), s.size()}; }

}  // namespace

ReadOutcome read_csv(std::string_view text) {
  CsvRecords records(text);
  Fields fields;
  std::size_t count = 0;
  CsvRecords::Status status;
  do {
    status = records.next(fields, count);
  } while (status == CsvRecords::Status::Record && blank(fields, count));
  if (status != CsvRecords::Status::Record) return ReadOutcome::not_this_format();

  std::vector<std::string_view> header;
  for (std::size_t i = 0; i < count; ++i) header.push_back(trim(view(fields[i])));
  std::vector<Column> columns;
  ImportBatch batch;
  bool firefox = false;
  if (map_header(header, kChrome, {Column::Name, Column::Url, Column::Username, Column::Password}, columns)) {
    batch.format = "chrome_csv";
  } else if (map_header(header, kFirefox, {Column::Url, Column::Username, Column::Password, Column::HttpRealm},
                        columns)) {
    batch.format = "firefox_csv";
    firefox = true;
  } else {
    return ReadOutcome::not_this_format();
  }
  // Copied only now: the first line of a file that turns out to have no header may be a secret.
  const std::vector<std::string> labels(header.begin(), header.end());

  for (;;) {
    status = records.next(fields, count);
    if (status == CsvRecords::Status::End) break;
    if (status == CsvRecords::Status::Unclosed) {
      if (!skip_item(batch, "引号未闭合")) return ReadOutcome::too_large();
      break;
    }
    if (blank(fields, count)) continue;
    if (count != columns.size()) {
      if (!skip_item(batch, (count < columns.size() ? "列数不足: 应有 " : "列数过多: 应有 ") +
                                std::to_string(columns.size()) + " 列，实有 " + std::to_string(count) + " 列")) {
        return ReadOutcome::too_large();
      }
      continue;
    }
    ItemBuilder b;
    std::string_view form_origin;
    for (std::size_t i = 0; i < count; ++i) {
      const std::string_view v = view(fields[i]);
      switch (columns[i]) {
        case Column::Name: b.title = v; break;
        case Column::Url: b.url = v; break;
        case Column::Username: b.username = v; break;
        case Column::Password: b.password = v; break;
        case Column::Note: b.set_notes(v); break;
        case Column::FormActionOrigin: form_origin = trim(v); break;
        case Column::TimeCreated: b.created_at = time_from_unix_millis(v); break;
        case Column::TimePasswordChanged: b.updated_at = time_from_unix_millis(v); break;
        case Column::HttpRealm:
        case Column::Guid:          // the browser's own record id
        case Column::TimeLastUsed:  // not an edit
        case Column::Other: break;
      }
    }
    for (std::size_t i = 0; i < count; ++i) {
      const std::string_view v = view(fields[i]);
      if (columns[i] == Column::HttpRealm) b.add_line("HTTP 认证域", v);
      if (columns[i] == Column::Other) b.add_line(labels[i], v);
    }
    // The form's target is worth keeping only where it differs from the address itself.
    if (firefox && !form_origin.empty() && form_origin != url_origin(b.url)) b.add_line("表单提交地址", form_origin);
    if (!finish_item(batch, b)) return ReadOutcome::too_large();
  }
  return ReadOutcome::read(std::move(batch));
}

}  // namespace arkvale::import
