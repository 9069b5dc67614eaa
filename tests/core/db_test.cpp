/*
 * Runs Database against real SQLite files in a temporary directory. The fixture opens a new file
 * for each test; where a test needs a state that it does not produce through Database, such as an
 * old timestamp or a damaged column, it changes the same file through a second, raw SQLite
 * connection. Those changes commit at once, so the next call on db_ sees them. Results wrap a
 * value or an error, and get_setting wraps an optional inside that, which explains the double
 * dereferences. File permissions are checked in a test of their own, outside the fixture.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "db.hpp"
#include "test_support.hpp"

namespace arkvale {
namespace {

using testing::all_entries;
using testing::TempDir;

// GoogleTest builds a new fixture object for each test, so no rows carry over from one to the
// next.
class DatabaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = Database::open(file_);
    // A fatal failure in SetUp keeps the test body from running, so the bodies can use db_ without
    // checking it.
    ASSERT_TRUE(opened) << opened.error().message();
    db_ = std::move(opened).value();
  }
  // The fields are filled by position and nearly all are strings, so a change in their order in
  // EntryRow would compile and silently shift the values. Tests overwrite single fields where they
  // need others.
  static EntryRow row(const std::string& id, const std::string& title = "t") {
    return EntryRow{id, "login", title, "u", "p", "url", "n", "a,b", false};
  }
  // Moves a row's updated_at into the past, so ordering does not depend on the clock.
  void age(const std::string& id, const std::string& stamp) {
    // Works on its own connection beside db_. Both arguments go into the SQL as they are, so
    // neither may contain a single quote. An unknown id changes no row and still counts as
    // success, and a failed assertion here leaves only this helper, not the calling test.
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(file_.c_str(), &raw), SQLITE_OK);
    std::unique_ptr<sqlite3, decltype(&sqlite3_close)> db(raw, &sqlite3_close);
    const std::string sql = "UPDATE entries SET updated_at='" + stamp + "' WHERE id='" + id + "'";
    ASSERT_EQ(sqlite3_exec(raw, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  }

  // The order of these members matters: file_ is built from dir_, and destruction runs backwards,
  // so the database is closed before its directory object goes.
  TempDir dir_;
  std::filesystem::path file_ = dir_.path() / "sub" / "dir" / "passwords.db";  // parents created on open
  std::unique_ptr<Database> db_;
};

TEST_F(DatabaseTest, NewFileHasEmptySchemaAndReopensKeepingRows) {
  EXPECT_TRUE(std::filesystem::exists(file_));
  EXPECT_FALSE(*db_->has_master_password());
  EXPECT_EQ(*db_->get_entry_count(), 0);
  ASSERT_TRUE(db_->insert_entry(row("a")));
  ASSERT_TRUE(db_->set_setting("k", "v"));
  // Closing the first connection makes the second one read what reached the file.
  db_.reset();
  auto again = Database::open(file_);  // the schema batch runs again
  ASSERT_TRUE(again) << again.error().message();
  EXPECT_EQ(*(*again)->get_entry_count(), 1);
  EXPECT_EQ(*(*again)->get_setting("k").value(), "v");
}

TEST_F(DatabaseTest, OpenFailuresAreDatabaseErrors) {
  // A file that is not a database is reported by the first statement.
  const auto junk = dir_.path() / "junk.db";
  {
    std::ofstream out(junk);
    // The bytes lack the SQLite header. SQLite does not read the file when it opens a connection,
    // so the error appears only with the first statement, still inside Database::open.
    out << std::string(4096, 'x');
  }
  auto r = Database::open(junk);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "数据库错误: file is not a database");

  // A parent that cannot be created (a file is in the way).
  auto blocked = Database::open(junk / "passwords.db");
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().kind(), ErrorKind::Database);
  // The rest of the message describes a file system error whose wording depends on the platform,
  // so only the kind and the prefix are compared.
  EXPECT_TRUE(blocked.error().message().starts_with("数据库错误: ")) << blocked.error().message();
}

TEST_F(DatabaseTest, MasterKeyRowIsOnlyEverRowOne) {
  auto none = db_->get_master_key_info();
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message(), "数据库错误: Query returned no rows");
  ASSERT_TRUE(db_->save_master_key("s1", "v1", "k1"));
  // All three columns differ from the first save, so a value left over from it would show below.
  ASSERT_TRUE(db_->save_master_key("s2", "v2", "k2"));  // replaces row 1 whole
  auto info = db_->get_master_key_info();
  ASSERT_TRUE(info);
  EXPECT_EQ(info->salt, "s2");
  EXPECT_EQ(info->verifier, "v2");
  EXPECT_EQ(info->encrypted_data_key, "k2");
  EXPECT_TRUE(*db_->has_master_password());

  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(file_.c_str(), &raw), SQLITE_OK);
  std::unique_ptr<sqlite3, decltype(&sqlite3_close)> other(raw, &sqlite3_close);
  char* err = nullptr;
  // Going around Database shows that the table itself refuses a second row, whichever program
  // writes it.
  EXPECT_EQ(sqlite3_exec(raw, "INSERT INTO master_key (id, salt, verifier, encrypted_data_key) VALUES (2,'','','')",
                         nullptr, nullptr, &err),
            SQLITE_CONSTRAINT);
  // sqlite3_exec allocates the message, and it has to be released with sqlite3_free.
  std::unique_ptr<char, decltype(&sqlite3_free)> msg(err, &sqlite3_free);
  // SQLite quotes the constraint's expression from the schema, so rewording the expression there
  // changes this text.
  EXPECT_STREQ(msg.get(), "CHECK constraint failed: id = 1");
}

TEST_F(DatabaseTest, SettingsAreAbsentUntilWrittenAndLastWriteWins) {
  auto absent = db_->get_setting("app_settings");
  // A missing setting is a success with an empty optional, which keeps it apart from a failed
  // read.
  ASSERT_TRUE(absent);
  EXPECT_FALSE(absent->has_value());
  ASSERT_TRUE(db_->set_setting("app_settings", "one"));
  ASSERT_TRUE(db_->set_setting("app_settings", "two"));
  EXPECT_EQ(db_->get_setting("app_settings")->value(), "two");
}

TEST_F(DatabaseTest, MissingRowsAreHandledPerOperation) {
  // update_entry and toggle_favorite need the row and report its absence, each with its own error.
  // delete_entry and update_last_used succeed without it, so a caller cannot learn from them
  // whether the id existed.
  auto upd = db_->update_entry(row("ghost"));
  ASSERT_FALSE(upd);
  EXPECT_EQ(upd.error().message(), "未找到记录: ghost");
  EXPECT_TRUE(db_->delete_entry("ghost"));
  EXPECT_TRUE(db_->update_last_used("ghost"));
  auto fav = db_->toggle_favorite("ghost");
  ASSERT_FALSE(fav);
  EXPECT_EQ(fav.error().message(), "数据库错误: Query returned no rows");
}

TEST_F(DatabaseTest, DuplicateIdIsAConstraintError) {
  ASSERT_TRUE(db_->insert_entry(row("a")));
  // Unlike save_master_key and set_setting, an insert does not replace what is there.
  auto dup = db_->insert_entry(row("a"));
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error().message(), "数据库错误: UNIQUE constraint failed: entries.id");
}

TEST_F(DatabaseTest, ToggleFlipsOnlyTheFlagAndUpdateMovesTheEntryFirst) {
  ASSERT_TRUE(db_->insert_entry(row("old", "Old")));
  ASSERT_TRUE(db_->insert_entry(row("new", "New")));
  // Stamps count whole seconds, so two inserts in a row would usually tie and leave the order
  // open. Fixed years also make a later change of updated_at visible.
  age("old", "2001-01-01 00:00:00");
  age("new", "2002-01-01 00:00:00");
  EXPECT_TRUE(*db_->toggle_favorite("old"));
  EXPECT_FALSE(*db_->toggle_favorite("old"));
  auto list = all_entries(*db_);
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0].id, "new");
  EXPECT_EQ((*list)[1].updated_at, "2001-01-01 00:00:00");  // toggling left updated_at alone

  auto changed = row("old", "Changed");
  changed.favorite = true;
  // The update stamps the row with the current time, which lifts "old" above "new" from 2002.
  ASSERT_TRUE(db_->update_entry(changed));
  list = all_entries(*db_);
  ASSERT_EQ((*list)[0].id, "old");
  const StoredEntry& e = (*list)[0];
  EXPECT_EQ(e.title, "Changed");
  EXPECT_TRUE(e.favorite);
  EXPECT_EQ(e.updated_at.size(), 19u);
  // Text of fixed width with the year first sorts as time does, so comparing strings is enough.
  EXPECT_GT(e.updated_at, "2002-01-01 00:00:00");
  EXPECT_EQ(e.tags, "a,b");
}

TEST_F(DatabaseTest, UnreadableRowEndsTheListing) {
  ASSERT_TRUE(db_->insert_entry(row("a")));
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(file_.c_str(), &raw), SQLITE_OK);
  std::unique_ptr<sqlite3, decltype(&sqlite3_close)> other(raw, &sqlite3_close);
  // 4294967296 is 2^32. Cut to 32 bits it would become 0 and read as "not a favorite", so the
  // listing must fail instead.
  ASSERT_EQ(sqlite3_exec(raw, "UPDATE entries SET favorite = 4294967296", nullptr, nullptr, nullptr), SQLITE_OK);
  auto list = all_entries(*db_);
  ASSERT_FALSE(list);
  EXPECT_EQ(list.error().kind(), ErrorKind::Database);
  // The flag is made readable again so that the blob in title is the only fault left. SQLite
  // stores a blob unchanged even in a text column. Columns count from 0, which puts title at index
  // 2 after id and category.
  ASSERT_EQ(sqlite3_exec(raw, "UPDATE entries SET favorite = 7, title = x'00ff'", nullptr, nullptr, nullptr),
            SQLITE_OK);
  list = all_entries(*db_);
  ASSERT_FALSE(list);
  EXPECT_EQ(list.error().message(), "数据库错误: Invalid column type Blob at index: 2, name: title");
  ASSERT_EQ(sqlite3_exec(raw, "UPDATE entries SET title = 'x'", nullptr, nullptr, nullptr), SQLITE_OK);
  list = all_entries(*db_);
  ASSERT_TRUE(list);
  EXPECT_TRUE((*list)[0].favorite);  // any non-zero flag is true
}

// The listing packs rows into chunks of about a megabyte: rows of every size,
// including rows larger than a chunk, come back whole and in order.
TEST_F(DatabaseTest, ListingKeepsLargeAndSmallRowsWhole) {
  // Listed newest first, the rows arrive from the end of this array: 1 byte, then four of 300,000
  // that together exceed a chunk, then 1,500,000 that exceed one alone, then small and large mixed
  // down to an empty note.
  const std::size_t sizes[] = {0, 10, 700'000, 5, 1'500'000, 300'000, 300'000, 300'000, 300'000, 1};
  for (std::size_t i = 0; i < std::size(sizes); ++i) {
    auto r = row("id" + std::to_string(i));
    // Each row has its own letter, 'a' for the first and 'j' for the last, so notes swapped
    // between rows or cut at a chunk boundary do not compare equal.
    r.notes = std::string(sizes[i], static_cast<char>('a' + i));
    ASSERT_TRUE(db_->insert_entry(r));
    // The index becomes the seconds, padded to two digits, so a later row is newer. This holds for
    // fewer than 60 rows.
    age(r.id, "2000-01-01 00:00:" + std::string(i < 10 ? "0" : "") + std::to_string(i));
  }
  auto list = all_entries(*db_);
  ASSERT_TRUE(list) << list.error().message();
  ASSERT_EQ(list->size(), std::size(sizes));
  for (std::size_t k = 0; k < list->size(); ++k) {
    // k = 0 is the newest row, id9, and k = 9 the oldest, id0.
    const std::size_t i = std::size(sizes) - 1 - k;  // newest first
    const StoredEntry& e = (*list)[k];
    EXPECT_EQ(e.id, "id" + std::to_string(i));
    EXPECT_EQ(e.notes, std::string(sizes[i], static_cast<char>('a' + i))) << i;
    EXPECT_EQ(e.title, "t");
    EXPECT_EQ(e.tags, "a,b");
    EXPECT_EQ(e.last_used_at.size(), 19u);
  }
}

TEST_F(DatabaseTest, WipeEmptiesEveryTableAndKeepsTheSchema) {
  ASSERT_TRUE(db_->save_master_key("s", "v", "k"));
  ASSERT_TRUE(db_->insert_entry(row("a")));
  ASSERT_TRUE(db_->set_setting("app_settings", "{}"));
  ASSERT_TRUE(db_->wipe_all_data());
  EXPECT_FALSE(*db_->has_master_password());
  EXPECT_EQ(*db_->get_entry_count(), 0);
  EXPECT_FALSE(db_->get_setting("app_settings")->has_value());
  // The same connection takes new rows without the schema being run again.
  ASSERT_TRUE(db_->insert_entry(row("b")));
  ASSERT_TRUE(db_->save_master_key("s", "v", "k"));
  // A count of one shows that the row from before the wipe has not come back.
  EXPECT_EQ(*db_->get_entry_count(), 1);
}

// The vault file is the user's alone whoever creates it: the core creates it
// owner-only, and takes group and other access back from an existing vault
// file and its log files.
TEST(VaultFile, OwnerOnlyWhenCreatedAndTightenedWhenOpened) {
  using std::filesystem::perms;
  // The umask belongs to the whole process, so the old value is kept and put back at the end for
  // the tests that follow.
  const mode_t old_umask = umask(022);  // a common default, under which a plain create gives 0644
  auto mode_of = [](const std::filesystem::path& p) {
    return static_cast<unsigned>(std::filesystem::status(p).permissions() & perms::all);
  };
  // The path comes in by value and += appends without a separator: "passwords.db" becomes
  // "passwords.db-wal" and the caller's path stays as it was.
  auto log_file = [](std::filesystem::path p, const char* suffix) { return p += suffix; };
  const unsigned owner_only = 0600;
  TempDir dir;

  const auto created = dir.path() / "new" / "passwords.db";
  {
    auto db = Database::open(created);
    ASSERT_TRUE(db) << db.error().message();
    EXPECT_EQ(mode_of(created), owner_only);
    ASSERT_TRUE((*db)->set_setting("k", "v"));
    // This check must stay inside the block: SQLite deletes both log files when the last
    // connection to the database closes.
    for (const char* suffix : {"-wal", "-shm"}) {
      EXPECT_EQ(mode_of(log_file(created, suffix)), owner_only) << suffix;  // SQLite copies the file's mode
    }
  }

  // An existing vault that others may read, with its log files still there
  // (a second connection keeps them).
  const auto existing = dir.path() / "passwords.db";
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(existing.c_str(), &raw), SQLITE_OK);
  std::unique_ptr<sqlite3, decltype(&sqlite3_close)> other(raw, &sqlite3_close);
  // WAL mode and a first write bring the log files into being, so their permissions can be
  // loosened before Database opens the vault.
  ASSERT_EQ(sqlite3_exec(raw, "PRAGMA journal_mode=WAL; CREATE TABLE t (x); INSERT INTO t VALUES (1);", nullptr,
                         nullptr, nullptr),
            SQLITE_OK);
  std::filesystem::permissions(existing,
                               perms::owner_read | perms::owner_write | perms::group_read | perms::others_read);
  std::filesystem::permissions(log_file(existing, "-wal"), perms::owner_read | perms::owner_write | perms::group_read);
  std::filesystem::permissions(log_file(existing, "-shm"), perms::owner_all | perms::group_all | perms::others_all);
  {
    auto db = Database::open(existing);
    ASSERT_TRUE(db) << db.error().message();
    EXPECT_EQ(mode_of(existing), owner_only);
    EXPECT_EQ(mode_of(log_file(existing, "-wal")), owner_only);
    // Starting from 0777, a fixed mode of 0600 would also take the owner's execute bit. The result
    // 0700 shows that the group and other bits are masked out and the owner's are left alone.
    EXPECT_EQ(mode_of(log_file(existing, "-shm")), 0700u);  // only what others had is taken
    EXPECT_EQ(*(*db)->get_entry_count(), 0);
  }
  umask(old_umask);
}

TEST_F(DatabaseTest, JournalModeIsWal) {
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(file_.c_str(), &raw), SQLITE_OK);
  std::unique_ptr<sqlite3, decltype(&sqlite3_close)> other(raw, &sqlite3_close);
  sqlite3_stmt* st = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(raw, "PRAGMA journal_mode", -1, &st, nullptr), SQLITE_OK);
  // Declared after the connection, the statement is finalized first; sqlite3_close refuses to
  // close while a statement is still open.
  std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> stmt(st, &sqlite3_finalize);
  ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), "wal");
}

}  // namespace
}  // namespace arkvale
