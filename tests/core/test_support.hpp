// Shared test helpers: a temporary folder per test, a vault reached only
// through the dispatcher, and whole-record views of what the product reads and
// writes packed.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "arkvale/app_state.hpp"
#include "arkvale/commands.hpp"
#include "db.hpp"
#include "models.hpp"
#include "vault.hpp"

namespace arkvale::testing {

// Cheap Argon2id costs: tests that do not look at the stored format use these.
inline constexpr KdfParams kFastKdf{8, 1, 1};

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "arkvale-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  [[nodiscard]] const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline std::string outcome_name(DispatchOutcome::Status s) {
  switch (s) {
    case DispatchOutcome::Status::Ok: return "Ok";
    case DispatchOutcome::Status::CommandFailed: return "CommandFailed";
    case DispatchOutcome::Status::Refused: return "Refused";
  }
  return "?";
}

// A vault on a fresh temporary file.
class Vault {
 public:
  explicit Vault(const KdfParams& kdf = kFastKdf) : file_(dir_.path() / "passwords.db") {
    auto opened = open_app_state(file_, kdf);
    if (!opened) throw std::runtime_error(opened.error().message());
    state_ = std::move(opened).value();
  }
  [[nodiscard]] AppState& state() { return *state_; }
  [[nodiscard]] const std::filesystem::path& file() const { return file_; }

  DispatchOutcome call(std::string_view command, std::string_view args = "{}") {
    return dispatch(*state_, command, args);
  }
  // The JSON text of a successful call; fails the test otherwise.
  std::string ok(std::string_view command, std::string_view args = "{}") {
    const auto r = call(command, args);
    EXPECT_EQ(outcome_name(r.status), "Ok") << command << " " << args << ": " << r.text;
    return r.text;
  }
  // The message of a failed command; fails the test otherwise.
  std::string failed(std::string_view command, std::string_view args = "{}") {
    const auto r = call(command, args);
    EXPECT_EQ(outcome_name(r.status), "CommandFailed") << command << " " << args << ": " << r.text;
    return r.text;
  }
  std::string refused(std::string_view command, std::string_view args = "{}") {
    const auto r = call(command, args);
    EXPECT_EQ(outcome_name(r.status), "Refused") << command << " " << args << ": " << r.text;
    return r.text;
  }

  // Runs SQL on a second connection to the same file (to inspect or damage rows).
  void exec(const std::string& sql) {
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open(file_.c_str(), &raw);
    std::unique_ptr<sqlite3, decltype(&sqlite3_close)> db(raw, &sqlite3_close);
    ASSERT_EQ(rc, SQLITE_OK);
    char* err = nullptr;
    const int erc = sqlite3_exec(db.get(), sql.c_str(), nullptr, nullptr, &err);
    std::unique_ptr<char, decltype(&sqlite3_free)> msg(err, &sqlite3_free);
    ASSERT_EQ(erc, SQLITE_OK) << (msg ? msg.get() : "") << "\n" << sql;
  }
  // The first column of the first row of a query, as text ("" when no row).
  std::string query(const std::string& sql) {
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open(file_.c_str(), &raw);
    std::unique_ptr<sqlite3, decltype(&sqlite3_close)> db(raw, &sqlite3_close);
    if (rc != SQLITE_OK) {
      ADD_FAILURE() << "cannot open " << file_;
      return {};
    }
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db.get(), sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << sqlite3_errmsg(db.get());
      return {};
    }
    std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> stmt(st, &sqlite3_finalize);
    if (sqlite3_step(st) != SQLITE_ROW) return {};
    const auto* t = sqlite3_column_text(st, 0);
    return t ? reinterpret_cast<const char*>(t) : "";
  }

 private:
  TempDir dir_;
  std::filesystem::path file_;
  std::unique_ptr<AppState> state_;
};

// Every stored row as a whole record, in the listing's order.
inline Result<std::vector<StoredEntry>> all_entries(Database& db) {
  ARKVALE_TRY_ASSIGN(table, db.get_all_entries_table());
  std::vector<StoredEntry> rows(table.rows());
  for (std::size_t r = 0; r < rows.size(); ++r) {
    StoredEntry& e = rows[r];
    std::string* fields[] = {&e.id,    &e.category, &e.title,      &e.username,   &e.password,    &e.url,
                             &e.notes, &e.tags,     &e.created_at, &e.updated_at, &e.last_used_at};
    for (std::size_t k = 0; k < EntryTable::kTexts; ++k) fields[k]->assign(table.text(r, k));
    e.favorite = table.favorite(r);
  }
  return rows;
}

// A list of entries as the listing writes it: compact (indent <= 0) or pretty-printed.
inline Result<std::string> entries_to_json(const std::vector<PasswordEntry>& list, int indent = -1) {
  EntryListWriter writer(indent);
  for (const auto& e : list) {
    ARKVALE_TRY(writer.add({{e.id, e.category, e.title, e.username, e.password, e.url, e.notes, e.tags},
                            e.favorite,
                            {e.created_at, e.updated_at, e.last_used_at}}));
  }
  return writer.finish();
}

}  // namespace arkvale::testing
