#include "db.hpp"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <system_error>
#include <utility>

namespace arkvale {

namespace {

constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS master_key (\n"
    "    id INTEGER PRIMARY KEY CHECK (id = 1),\n"
    "    salt TEXT NOT NULL,\n"
    "    verifier TEXT NOT NULL,\n"
    "    encrypted_data_key TEXT NOT NULL,\n"
    "    created_at TEXT NOT NULL DEFAULT (datetime('now'))\n"
    ");\n"
    "CREATE TABLE IF NOT EXISTS entries (\n"
    "    id TEXT PRIMARY KEY,\n"
    "    category TEXT NOT NULL DEFAULT 'login',\n"
    "    title TEXT NOT NULL,\n"
    "    username TEXT NOT NULL DEFAULT '',\n"
    "    password TEXT NOT NULL DEFAULT '',\n"
    "    url TEXT NOT NULL DEFAULT '',\n"
    "    notes TEXT NOT NULL DEFAULT '',\n"
    "    tags TEXT NOT NULL DEFAULT '',\n"
    "    favorite INTEGER NOT NULL DEFAULT 0,\n"
    "    created_at TEXT NOT NULL DEFAULT (datetime('now')),\n"
    "    updated_at TEXT NOT NULL DEFAULT (datetime('now')),\n"
    "    last_used_at TEXT NOT NULL DEFAULT (datetime('now'))\n"
    ");\n"
    "CREATE TABLE IF NOT EXISTS settings (\n"
    "    key TEXT PRIMARY KEY,\n"
    "    value TEXT NOT NULL\n"
    ");\n"
    "CREATE INDEX IF NOT EXISTS idx_entries_category ON entries(category);\n"
    "CREATE INDEX IF NOT EXISTS idx_entries_favorite ON entries(favorite);\n";

constexpr const char* kGetSetting = "SELECT value FROM settings WHERE key = ?1";
constexpr const char* kSetSetting = "INSERT OR REPLACE INTO settings (key, value) VALUES (?1, ?2)";
constexpr const char* kInsertEntry =
    "INSERT INTO entries (id, category, title, username, password, url, notes, tags, favorite)\n"
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)";
constexpr const char* kUpdateEntry =
    "UPDATE entries SET category=?2, title=?3, username=?4, password=?5, url=?6, notes=?7, tags=?8, favorite=?9, "
    "updated_at=datetime('now')\n"
    "WHERE id=?1";
constexpr const char* kDeleteEntry = "DELETE FROM entries WHERE id = ?1";
constexpr const char* kToggleFavorite =
    "UPDATE entries SET favorite = CASE WHEN favorite = 0 THEN 1 ELSE 0 END WHERE id = ?1";
constexpr const char* kGetFavorite = "SELECT favorite FROM entries WHERE id = ?1";
constexpr const char* kTouchEntry = "UPDATE entries SET last_used_at = datetime('now') WHERE id = ?1";
constexpr const char* kAllEntries =
    "SELECT id, category, title, username, password, url, notes, tags, favorite, created_at, updated_at, "
    "last_used_at\n"
    "FROM entries ORDER BY updated_at DESC";
constexpr const char* kEntryCount = "SELECT COUNT(*) FROM entries";
constexpr const char* kSaveMasterKey =
    "INSERT OR REPLACE INTO master_key (id, salt, verifier, encrypted_data_key) VALUES (1, ?1, ?2, ?3)";
constexpr const char* kGetMasterKey = "SELECT salt, verifier, encrypted_data_key FROM master_key WHERE id = 1";
constexpr const char* kHasMasterKey = "SELECT COUNT(*) FROM master_key WHERE id = 1";
constexpr const char* kWipe =
    "DELETE FROM entries;\n"
    "DELETE FROM settings;\n"
    "DELETE FROM master_key;\n"
    "VACUUM;";

AppError sqlite_error(sqlite3* db, int rc) { return AppError::database(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)); }

AppError no_rows() { return AppError::database(std::string(kNoRows)); }

struct SqliteFree {
  void operator()(char* p) const noexcept { sqlite3_free(p); }
};

Status exec_batch(sqlite3* db, const char* sql) {
  char* raw = nullptr;
  const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &raw);
  const std::unique_ptr<char, SqliteFree> message(raw);
  if (rc != SQLITE_OK) return AppError::database(message ? message.get() : sqlite3_errstr(rc));
  return {};
}

const char* type_name(int type) {
  switch (type) {
    case SQLITE_INTEGER: return "Integer";
    case SQLITE_FLOAT: return "Real";
    case SQLITE_TEXT: return "Text";
    case SQLITE_BLOB: return "Blob";
    default: return "Null";
  }
}

// One prepared statement, finalised when dropped. Parameters are bound by
// position; bound text must outlive the statement's steps.
class Statement {
 public:
  static Result<Statement> prepare(sqlite3* db, const char* sql) {
    sqlite3_stmt* raw = nullptr;
    const int rc = sqlite3_prepare_v2(db, sql, -1, &raw, nullptr);
    Statement stmt(db, raw);  // owns raw, if any, before the result is checked
    if (rc != SQLITE_OK) return sqlite_error(db, rc);
    return stmt;
  }
  Statement(Statement&& o) noexcept : db_(o.db_), stmt_(std::move(o.stmt_)) {}
  Statement& operator=(Statement&&) = delete;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  [[nodiscard]] Status bind(int pos, std::string_view text) {
    return check(sqlite3_bind_text64(stmt_.get(), pos, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8));
  }
  [[nodiscard]] Status bind(int pos, bool flag) { return check(sqlite3_bind_int(stmt_.get(), pos, flag ? 1 : 0)); }

  // True while a row is available, false when done.
  [[nodiscard]] Result<bool> step() {
    const int rc = sqlite3_step(stmt_.get());
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    return sqlite_error(db_, rc);
  }
  // Runs a statement that yields no rows.
  [[nodiscard]] Status run() {
    auto r = step();
    if (!r) return std::move(r).error();
    return {};
  }

  [[nodiscard]] Result<std::string> text(int col) const {
    std::string out;
    if (auto r = text_into(col, out); !r) return std::move(r).error();
    return out;
  }
  // The byte length of a text column (an error for any other type).
  [[nodiscard]] Result<std::size_t> text_size(int col) const {
    const int type = sqlite3_column_type(stmt_.get(), col);
    if (type != SQLITE_TEXT) return wrong_type(col, type);
    return static_cast<std::size_t>(sqlite3_column_bytes(stmt_.get(), col));
  }
  // Appends a column that text_size() has accepted.
  void append_checked_text(int col, std::string& out) const {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_.get(), col));
    out.append(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_.get(), col)));
  }
  [[nodiscard]] Status text_into(int col, std::string& out) const {
    const int type = sqlite3_column_type(stmt_.get(), col);
    if (type != SQLITE_TEXT) return wrong_type(col, type);
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_.get(), col));
    out.assign(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_.get(), col)));
    return {};
  }
  [[nodiscard]] Result<std::int64_t> int64(int col) const {
    const int type = sqlite3_column_type(stmt_.get(), col);
    if (type != SQLITE_INTEGER) return wrong_type(col, type);
    return static_cast<std::int64_t>(sqlite3_column_int64(stmt_.get(), col));
  }
  // A flag stored as a 32-bit integer; any non-zero value is true.
  [[nodiscard]] Result<bool> flag(int col) const {
    auto v = int64(col);
    if (!v) return std::move(v).error();
    if (*v < INT_MIN || *v > INT_MAX) {
      return AppError::database("Integral value out of range at index " + std::to_string(col) + ": " +
                                std::to_string(*v));
    }
    return *v != 0;
  }

 private:
  struct Finalizer {
    void operator()(sqlite3_stmt* s) const noexcept {
      // The result repeats the last step's error, which was already handled.
      (void)sqlite3_finalize(s);
    }
  };
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  Status check(int rc) const {
    if (rc != SQLITE_OK) return sqlite_error(db_, rc);
    return {};
  }
  AppError wrong_type(int col, int type) const {
    return AppError::database("Invalid column type " + std::string(type_name(type)) +
                              " at index: " + std::to_string(col) + ", name: " + sqlite3_column_name(stmt_.get(), col));
  }

  sqlite3* db_;
  std::unique_ptr<sqlite3_stmt, Finalizer> stmt_;
};

// Takes group and other access away from a file; creates it owner-only first
// when `create` and it is missing. Best effort: where the system keeps no
// modes (or the file is not ours), the open goes on and SQLite reports
// whatever keeps it from working.
void restrict_to_owner(const std::filesystem::path& file, bool create) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | (create ? O_CREAT : 0), 0600);
  if (fd < 0) return;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 077) != 0) {
    // A failure leaves the mode as it was, which is all this step can do.
    (void)::fchmod(fd, st.st_mode & 07700);
  }
  // Read-only and unwritten: closing cannot lose anything.
  (void)::close(fd);
}

// Insert and update number their parameters alike: ?1 = id, ?2..?9 = the other columns.
Status bind_row(Statement& s, const EntryRow& row) {
  ARKVALE_TRY(s.bind(1, row.id));
  ARKVALE_TRY(s.bind(2, row.category));
  ARKVALE_TRY(s.bind(3, row.title));
  ARKVALE_TRY(s.bind(4, row.username));
  ARKVALE_TRY(s.bind(5, row.password));
  ARKVALE_TRY(s.bind(6, row.url));
  ARKVALE_TRY(s.bind(7, row.notes));
  ARKVALE_TRY(s.bind(8, row.tags));
  ARKVALE_TRY(s.bind(9, row.favorite));
  return {};
}

}  // namespace

void Database::Closer::operator()(sqlite3* db) const noexcept {
  // close_v2 never fails for a valid handle: with statements still open it defers the close.
  (void)sqlite3_close_v2(db);
}

Database::Database(Key, std::unique_ptr<sqlite3, Closer> conn) noexcept : conn_(std::move(conn)) {}
Database::~Database() = default;

Result<std::unique_ptr<Database>> Database::open(const std::filesystem::path& file) {
  if (file.has_parent_path()) {
    std::error_code ignored;  // a failure here shows up as the open's error
    std::filesystem::create_directories(file.parent_path(), ignored);
  }
  // The vault is the user's alone, whoever makes it: created owner-only, and
  // an existing file and its log files taken back from others. SQLite gives
  // new log files the database file's mode.
  restrict_to_owner(file, /*create=*/true);
  for (const char* suffix : {"-wal", "-shm"}) {
    std::filesystem::path log = file;
    restrict_to_owner(log += suffix, /*create=*/false);
  }
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(
      file.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
  // Owned before the result is checked: a failed open still allocates a handle.
  std::unique_ptr<sqlite3, Closer> conn(raw);
  if (rc != SQLITE_OK) return sqlite_error(conn.get(), rc);
  if (const int e = sqlite3_extended_result_codes(conn.get(), 1); e != SQLITE_OK) return sqlite_error(conn.get(), e);
  if (const int e = sqlite3_busy_timeout(conn.get(), 5000); e != SQLITE_OK) return sqlite_error(conn.get(), e);
  ARKVALE_TRY(exec_batch(conn.get(), "PRAGMA journal_mode=WAL;"));
  ARKVALE_TRY(exec_batch(conn.get(), "PRAGMA foreign_keys=ON;"));
  // The listing's ORDER BY has no index to use, so SQLite sorts; in a large
  // vault the sort spills to a temporary file on disk. Keeping it in memory
  // writes no vault rows outside passwords.db and makes the listing about
  // three times faster at 10,000 entries.
  ARKVALE_TRY(exec_batch(conn.get(), "PRAGMA temp_store=MEMORY;"));
  auto db = std::make_unique<Database>(Key{}, std::move(conn));
  {
    const std::lock_guard lock(db->mutex_);
    ARKVALE_TRY(exec_batch(db->conn_.get(), kSchema));
  }
  // Read once, before the connection is shared: SQLite may move the name's
  // storage during any later operation that changes the schema (ATTACH, DETACH).
  if (const char* name = sqlite3_db_filename(db->conn_.get(), "main"); name != nullptr) db->file_ = name;
  return db;
}

Result<std::optional<std::string>> Database::get_setting(std::string_view key) {
  const std::lock_guard lock(mutex_);
  ARKVALE_TRY_ASSIGN(s, Statement::prepare(conn_.get(), kGetSetting));
  ARKVALE_TRY(s.bind(1, key));
  ARKVALE_TRY_ASSIGN(row, s.step());
  if (!row) return std::optional<std::string>{};
  ARKVALE_TRY_ASSIGN(value, s.text(0));
  return std::optional<std::string>(std::move(value));
}

Status Database::set_setting(std::string_view key, std::string_view value) {
  const std::lock_guard lock(mutex_);
  ARKVALE_TRY_ASSIGN(s, Statement::prepare(conn_.get(), kSetSetting));
  ARKVALE_TRY(s.bind(1, key));
  ARKVALE_TRY(s.bind(2, value));
  return s.run();
}

Status Database::insert_entry(const EntryRow& row, const WriteGuard& guard) {
  const std::lock_guard lock(mutex_);
  if (guard) ARKVALE_TRY(guard());
  ARKVALE_TRY_ASSIGN(s, Statement::prepare(conn_.get(), kInsertEntry));
  ARKVALE_TRY(bind_row(s, row));
  return s.run();
}

Status Database::update_entry(const EntryRow& row, const WriteGuard& guard) {
  const std::lock_guard lock(mutex_);
  if (guard) ARKVALE_TRY(guard());
  ARKVALE_TRY_ASSIGN(s, Statement::prepare(conn_.get(), kUpdateEntry));
  ARKVALE_TRY(bind_row(s, row));
  ARKVALE_TRY(s.run());
  if (sqlite3_changes64(conn_.get()) == 0) return AppError::not_found(row.id);
  return {};
}

Status Database::delete_entry(std::string_view id) {
  const std::lock_guard lock(mutex_);
  ARKVALE_TRY_ASSIGN(s, Statement::prepare(conn_.get(), kDeleteEntry));
  ARKVALE_TRY(s.bind(1, id));
  return s.run();
}

Result<bool> Database::toggle_favorite(std::string_view id) {
  const std::lock_guard lock(mutex_);
  {
    ARKVALE_TRY_ASSIGN(s, Statement::prepare(conn_.get(), kToggleFavorite));
    ARKVALE_TRY(s.bind(1, id));
    ARKVALE_TRY(s.run());
  }
  ARKVALE_TRY_ASSIGN(s, Statement::prepare(conn_.get(), kGetFavorite));
  ARKVALE_TRY(s.bind(1, id));
  ARKVALE_TRY_ASSIGN(row, s.step());
  if (!row) return no_rows();
  return s.flag(0);
}

Status Database::update_last_used(std::string_view id) {
  const std::lock_guard lock(mutex_);
  ARKVALE_TRY_ASSIGN(s, Statement::prepare(conn_.get(), kTouchEntry));
  ARKVALE_TRY(s.bind(1, id));
  return s.run();
}

Result<EntryTable> Database::get_all_entries_table() {
  const std::lock_guard lock(mutex_);
  return read_entries_table(conn_.get());
}

Result<EntryTable> Database::read_entries_table(sqlite3* conn) {
  constexpr std::size_t kChunk = std::size_t{1} << 20;
  EntryTable table;
  ARKVALE_TRY_ASSIGN(s, Statement::prepare(conn, kAllEntries));
  while (true) {
    ARKVALE_TRY_ASSIGN(more, s.step());
    if (!more) break;
    // Check every column first, in order, and size the row so that it fits one chunk.
    std::size_t row_bytes = 0;
    bool favorite = false;
    for (int col = 0; col < 12; ++col) {
      if (col == 8) {
        ARKVALE_TRY_ASSIGN(fav, s.flag(8));
        favorite = fav;
      } else {
        ARKVALE_TRY_ASSIGN(n, s.text_size(col));
        row_bytes += n;
      }
    }
    if (table.chunks_.empty() || table.chunks_.back().capacity() - table.chunks_.back().size() < row_bytes) {
      table.chunks_.emplace_back().reserve(std::max(kChunk, row_bytes));
    }
    std::string& chunk = table.chunks_.back();
    table.rows_.push_back(
        {static_cast<std::uint32_t>(table.chunks_.size() - 1), static_cast<std::uint32_t>(chunk.size())});
    for (int col = 0; col < 12; ++col) {
      if (col == 8) continue;
      s.append_checked_text(col, chunk);
      table.ends_.push_back(static_cast<std::uint32_t>(chunk.size()));
    }
    table.favorites_.push_back(favorite ? 1 : 0);
    table.total_ += row_bytes;
  }
  return table;
}

Result<std::int64_t> Database::get_entry_count() {
  const std::lock_guard lock(mutex_);
  ARKVALE_TRY_ASSIGN(s, Statement::prepare(conn_.get(), kEntryCount));
  ARKVALE_TRY_ASSIGN(row, s.step());
  if (!row) return no_rows();
  return s.int64(0);
}

Status Database::save_master_key(std::string_view salt, std::string_view verifier,
                                 std::string_view encrypted_data_key) {
  const std::lock_guard lock(mutex_);
  ARKVALE_TRY_ASSIGN(s, Statement::prepare(conn_.get(), kSaveMasterKey));
  ARKVALE_TRY(s.bind(1, salt));
  ARKVALE_TRY(s.bind(2, verifier));
  ARKVALE_TRY(s.bind(3, encrypted_data_key));
  return s.run();
}

Result<MasterKeyInfo> Database::get_master_key_info() {
  const std::lock_guard lock(mutex_);
  ARKVALE_TRY_ASSIGN(s, Statement::prepare(conn_.get(), kGetMasterKey));
  ARKVALE_TRY_ASSIGN(row, s.step());
  if (!row) return no_rows();
  MasterKeyInfo info;
  ARKVALE_TRY_ASSIGN(salt, s.text(0));
  ARKVALE_TRY_ASSIGN(verifier, s.text(1));
  ARKVALE_TRY_ASSIGN(edk, s.text(2));
  info.salt = std::move(salt);
  info.verifier = std::move(verifier);
  info.encrypted_data_key = std::move(edk);
  return info;
}

Result<bool> Database::has_master_password() {
  const std::lock_guard lock(mutex_);
  ARKVALE_TRY_ASSIGN(s, Statement::prepare(conn_.get(), kHasMasterKey));
  ARKVALE_TRY_ASSIGN(row, s.step());
  if (!row) return no_rows();
  ARKVALE_TRY_ASSIGN(count, s.int64(0));
  return count > 0;
}

Status Database::wipe_all_data() {
  const std::lock_guard lock(mutex_);
  return exec_batch(conn_.get(), kWipe);
}

}  // namespace arkvale
