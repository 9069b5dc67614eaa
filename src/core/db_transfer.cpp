// The record store's part in moving a vault in and out: one write transaction
// for an import or a change of master password, a consistent copy for a
// backup, and a read-only opening of a backup.
#include <sqlite3.h>

#include <string>
#include <utility>

#include "db.hpp"

namespace arkvale {

namespace {

constexpr const char* kInsertWithTimes =
    "INSERT INTO entries (id, category, title, username, password, url, notes, tags, favorite, created_at, "
    "updated_at, last_used_at)\n"
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, COALESCE(?10, datetime('now')), "
    "COALESCE(?11, ?10, datetime('now')), COALESCE(?11, ?10, datetime('now')))";
constexpr const char* kReplaceMasterKey =
    "UPDATE master_key SET salt = ?1, verifier = ?2, encrypted_data_key = ?3 WHERE id = 1";
constexpr const char* kSealedDataKey = "SELECT encrypted_data_key FROM master_key WHERE id = 1";

AppError error_of(sqlite3* db, int rc) { return AppError::database(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)); }

using Stmt = std::unique_ptr<sqlite3_stmt, WriteTransaction::StatementCloser>;

Result<Stmt> prepare(sqlite3* db, const char* sql) {
  sqlite3_stmt* raw = nullptr;
  const int rc = sqlite3_prepare_v2(db, sql, -1, &raw, nullptr);
  Stmt stmt(raw);
  if (rc != SQLITE_OK) return error_of(db, rc);
  return stmt;
}

Status check(sqlite3* db, int rc) {
  if (rc != SQLITE_OK) return error_of(db, rc);
  return {};
}

// Bound text must outlive the statement's step.
Status bind_text(sqlite3* db, sqlite3_stmt* s, int pos, std::string_view text) {
  return check(db, sqlite3_bind_text64(s, pos, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8));
}

Status bind_optional(sqlite3* db, sqlite3_stmt* s, int pos, const std::optional<std::string>& text) {
  if (!text) return check(db, sqlite3_bind_null(s, pos));
  return bind_text(db, s, pos, *text);
}

Status step_done(sqlite3* db, sqlite3_stmt* s) {
  const int rc = sqlite3_step(s);
  if (rc != SQLITE_DONE && rc != SQLITE_ROW) return error_of(db, rc);
  return {};
}

Status exec(sqlite3* db, const char* sql) {
  char* raw = nullptr;
  const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &raw);
  const std::unique_ptr<char, decltype(&sqlite3_free)> message(raw, &sqlite3_free);
  if (rc != SQLITE_OK) return AppError::database(message ? message.get() : sqlite3_errstr(rc));
  return {};
}

// A file name as an SQLite URI path: every byte outside the unreserved set escaped.
std::string uri_path(const std::filesystem::path& file) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : std::filesystem::absolute(file).string()) {
    const auto b = static_cast<unsigned char>(c);
    if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '/' || b == '-' ||
        b == '.' || b == '_' || b == '~') {
      out += c;
    } else {
      out += '%';
      out += hex[b >> 4];
      out += hex[b & 15];
    }
  }
  return out;
}

}  // namespace

void WriteTransaction::StatementCloser::operator()(sqlite3_stmt* s) const noexcept {
  (void)sqlite3_finalize(s);  // repeats the last step's error, already handled
}

WriteTransaction::WriteTransaction(std::unique_lock<std::mutex> lock, sqlite3* conn) noexcept
    : lock_(std::move(lock)), conn_(conn) {}

WriteTransaction::WriteTransaction(WriteTransaction&& other) noexcept
    : lock_(std::move(other.lock_)), conn_(other.conn_), insert_(std::move(other.insert_)), open_(other.open_) {
  other.open_ = false;
}

WriteTransaction::~WriteTransaction() {
  if (!open_) return;
  insert_.reset();
  // A rollback fails only when there is no transaction left to roll back (SQLite
  // already rolled it back after an I/O error): nothing more to do either way.
  (void)exec(conn_, "ROLLBACK");
}

Result<std::optional<std::string>> WriteTransaction::sealed_data_key() {
  ARKVALE_TRY_ASSIGN(s, prepare(conn_, kSealedDataKey));
  const int rc = sqlite3_step(s.get());
  if (rc == SQLITE_DONE) return std::optional<std::string>{};
  if (rc != SQLITE_ROW) return error_of(conn_, rc);
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 0));
  if (text == nullptr) return std::optional<std::string>{};
  return std::optional<std::string>(std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(s.get(), 0))));
}

Status WriteTransaction::insert_entry(const EntryRow& row, const std::optional<std::string>& created_at,
                                      const std::optional<std::string>& updated_at) {
  if (!insert_) {
    ARKVALE_TRY_ASSIGN(s, prepare(conn_, kInsertWithTimes));
    insert_ = std::move(s);
  }
  sqlite3_stmt* s = insert_.get();
  ARKVALE_TRY(check(conn_, sqlite3_reset(s)));
  const std::string_view texts[] = {row.id,       row.category, row.title, row.username,
                                    row.password, row.url,      row.notes, row.tags};
  for (int i = 0; i < 8; ++i) ARKVALE_TRY(bind_text(conn_, s, i + 1, texts[i]));
  ARKVALE_TRY(check(conn_, sqlite3_bind_int(s, 9, row.favorite ? 1 : 0)));
  ARKVALE_TRY(bind_optional(conn_, s, 10, created_at));
  ARKVALE_TRY(bind_optional(conn_, s, 11, updated_at));
  ARKVALE_TRY(step_done(conn_, s));
  // Drop the bindings: they point into the caller's texts.
  return check(conn_, sqlite3_clear_bindings(s));
}

Status WriteTransaction::replace_master_key(std::string_view salt, std::string_view verifier,
                                            std::string_view encrypted_data_key) {
  ARKVALE_TRY_ASSIGN(s, prepare(conn_, kReplaceMasterKey));
  ARKVALE_TRY(bind_text(conn_, s.get(), 1, salt));
  ARKVALE_TRY(bind_text(conn_, s.get(), 2, verifier));
  ARKVALE_TRY(bind_text(conn_, s.get(), 3, encrypted_data_key));
  ARKVALE_TRY(step_done(conn_, s.get()));
  if (sqlite3_changes64(conn_) == 0) return AppError::database(std::string(kNoRows));
  return {};
}

Result<EntryTable> WriteTransaction::entries_table() { return Database::read_entries_table(conn_); }

Status WriteTransaction::commit() {
  insert_.reset();
  ARKVALE_TRY(exec(conn_, "COMMIT"));
  open_ = false;
  return {};
}

Result<WriteTransaction> Database::begin_write() {
  std::unique_lock lock(mutex_);
  ARKVALE_TRY(exec(conn_.get(), "BEGIN IMMEDIATE"));
  return WriteTransaction(std::move(lock), conn_.get());
}

Status Database::copy_into(const std::filesystem::path& file, const WriteGuard& guard) {
  const std::lock_guard lock(mutex_);
  if (guard) ARKVALE_TRY(guard());
  sqlite3_stmt* raw = nullptr;
  const int rc = sqlite3_prepare_v2(conn_.get(), "VACUUM INTO ?1", -1, &raw, nullptr);
  Stmt s(raw);
  if (rc != SQLITE_OK) return error_of(conn_.get(), rc);
  const std::string name = file.string();
  ARKVALE_TRY(bind_text(conn_.get(), s.get(), 1, name));
  return step_done(conn_.get(), s.get());
}

Result<std::unique_ptr<Database>> Database::open_read_only(const std::filesystem::path& file) {
  // immutable: the file is read as it lies, with no lock, journal or WAL files
  // made beside it (a backup may sit on a read-only medium).
  const std::string uri = "file:" + uri_path(file) + "?mode=ro&immutable=1";
  sqlite3* raw = nullptr;
  const int rc =
      sqlite3_open_v2(uri.c_str(), &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
  std::unique_ptr<sqlite3, Closer> conn(raw);
  if (rc != SQLITE_OK) return error_of(conn.get(), rc);
  if (const int e = sqlite3_extended_result_codes(conn.get(), 1); e != SQLITE_OK) return error_of(conn.get(), e);
  return std::make_unique<Database>(Key{}, std::move(conn));
}

}  // namespace arkvale
