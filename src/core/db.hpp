// The record store: the vault's one SQLite connection under the connection lock,
// and every statement that runs against it. Text is stored and returned
// unchanged; what is sealed is the callers' business.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "arkvale/errors.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace arkvale {

// The columns an insert or update writes (secret columns already sealed).
struct EntryRow {
  std::string id;
  std::string category;
  std::string title;
  std::string username;
  std::string password;
  std::string url;
  std::string notes;
  std::string tags;
  bool favorite = false;
};

// One stored `entries` row, all twelve columns: the written ones and the three times.
struct StoredEntry : EntryRow {
  std::string created_at;
  std::string updated_at;
  std::string last_used_at;
};

// Every `entries` row as the listing reads them, packed: the text columns of
// many rows back to back in large chunks, so a big vault costs a few
// allocations rather than one per field, and growing never copies.
class EntryTable {
 public:
  static constexpr std::size_t kTexts = 11;  // id .. tags, created_at, updated_at, last_used_at
  [[nodiscard]] std::size_t rows() const noexcept { return favorites_.size(); }
  // Text column k of row r, in statement order without `favorite` (0 = id, ..., 7 = tags, 8 = created_at, ...).
  [[nodiscard]] std::string_view text(std::size_t r, std::size_t k) const noexcept {
    const std::size_t i = r * kTexts + k;
    const std::uint32_t begin = k == 0 ? rows_[r].begin : ends_[i - 1];
    return std::string_view(chunks_[rows_[r].chunk]).substr(begin, ends_[i] - begin);
  }
  [[nodiscard]] bool favorite(std::size_t r) const noexcept { return favorites_[r] != 0; }
  [[nodiscard]] std::size_t text_bytes() const noexcept { return total_; }

 private:
  friend class Database;
  struct Row {
    std::uint32_t chunk;
    std::uint32_t begin;
  };
  std::vector<std::string> chunks_;  // each filled only up to its reserved capacity; a row never spans two
  std::vector<Row> rows_;
  std::vector<std::uint32_t> ends_;  // per row, the end of each text column within its chunk
  std::vector<unsigned char> favorites_;
  std::size_t total_ = 0;
};

struct MasterKeyInfo {
  std::string salt;
  std::string verifier;
  std::string encrypted_data_key;
};

// A write transaction on the vault's connection: BEGIN IMMEDIATE at the start,
// ROLLBACK when dropped without commit(), so a failure half-way writes nothing.
// It holds the connection lock for its whole life: the Database's own
// operations must not be called from the same thread while it is open.
class WriteTransaction {
 public:
  ~WriteTransaction();
  WriteTransaction(WriteTransaction&& other) noexcept;
  WriteTransaction& operator=(WriteTransaction&&) = delete;
  WriteTransaction(const WriteTransaction&) = delete;
  WriteTransaction& operator=(const WriteTransaction&) = delete;

  // The sealed data key of the master-key row, or nullopt when there is none.
  [[nodiscard]] Result<std::optional<std::string>> sealed_data_key();
  // Inserts a row; created_at / updated_at where given (stored format), else now.
  // last_used_at takes updated_at. The statement is prepared once per transaction.
  [[nodiscard]] Status insert_entry(const EntryRow& row, const std::optional<std::string>& created_at,
                                    const std::optional<std::string>& updated_at);
  // Replaces the three columns of the existing master-key row (NotFound-free:
  // a missing row is a Database no-row error).
  [[nodiscard]] Status replace_master_key(std::string_view salt, std::string_view verifier,
                                          std::string_view encrypted_data_key);
  // Every entry, as Database::get_all_entries_table reads them, within this transaction.
  [[nodiscard]] Result<EntryTable> entries_table();
  [[nodiscard]] Status commit();

  struct StatementCloser {
    void operator()(sqlite3_stmt* s) const noexcept;
  };

 private:
  friend class Database;
  WriteTransaction(std::unique_lock<std::mutex> lock, sqlite3* conn) noexcept;
  std::unique_lock<std::mutex> lock_;
  sqlite3* conn_;
  std::unique_ptr<sqlite3_stmt, StatementCloser> insert_;
  bool open_ = true;
};

// The description of SQLite's no-row condition, as operations that expect a row report it.
inline constexpr std::string_view kNoRows = "Query returned no rows";

class Database {
 public:
  // Opens (creating when missing) the file, sets up the connection and runs the
  // schema. Errors are of the Database kind, carrying SQLite's message.
  [[nodiscard]] static Result<std::unique_ptr<Database>> open(const std::filesystem::path& file);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  [[nodiscard]] Result<std::optional<std::string>> get_setting(std::string_view key);
  [[nodiscard]] Status set_setting(std::string_view key, std::string_view value);
  // A check run under the connection lock just before a write: its error ends
  // the write with nothing written.
  using WriteGuard = std::function<Status()>;
  [[nodiscard]] Status insert_entry(const EntryRow& row, const WriteGuard& guard = {});
  // NotFound when no row has the id.
  [[nodiscard]] Status update_entry(const EntryRow& row, const WriteGuard& guard = {});
  [[nodiscard]] Status delete_entry(std::string_view id);
  [[nodiscard]] Result<bool> toggle_favorite(std::string_view id);
  [[nodiscard]] Status update_last_used(std::string_view id);
  // Every entry, newest updated_at first, packed.
  [[nodiscard]] Result<EntryTable> get_all_entries_table();
  [[nodiscard]] Result<std::int64_t> get_entry_count();
  [[nodiscard]] Status save_master_key(std::string_view salt, std::string_view verifier,
                                       std::string_view encrypted_data_key);
  [[nodiscard]] Result<MasterKeyInfo> get_master_key_info();
  [[nodiscard]] Result<bool> has_master_password();
  [[nodiscard]] Status wipe_all_data();
  // The vault file's path, absolute, as SQLite opened it (empty for a backup opened read-only).
  [[nodiscard]] const std::filesystem::path& file() const noexcept { return file_; }

  // Moving the vault in and out (db_transfer.cpp).
  // Opens another vault file (a backup) read-only, as it is: no schema is run
  // and nothing is written next to it.
  [[nodiscard]] static Result<std::unique_ptr<Database>> open_read_only(const std::filesystem::path& file);
  // Starts a write transaction (see WriteTransaction).
  [[nodiscard]] Result<WriteTransaction> begin_write();
  // Writes a consistent, compacted copy of the whole database into `file`,
  // which must not exist or be empty. `guard` runs first, under the connection
  // lock: its error ends the copy with nothing written.
  [[nodiscard]] Status copy_into(const std::filesystem::path& file, const WriteGuard& guard = {});

  struct Closer {
    void operator()(sqlite3* db) const noexcept;
  };
  // Only open() can make one (the key is private).
  class Key {
    friend class Database;
    Key() = default;
  };
  Database(Key, std::unique_ptr<sqlite3, Closer> conn) noexcept;

 private:
  friend class WriteTransaction;
  static Result<EntryTable> read_entries_table(sqlite3* conn);
  std::mutex mutex_;  // the connection lock: held for the whole of every operation
  std::unique_ptr<sqlite3, Closer> conn_;
  std::filesystem::path file_;
};

}  // namespace arkvale
