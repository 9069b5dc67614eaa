// Import, change of master password, backup, restore and plain export, through
// the dispatcher where the page reaches them and through the shell's functions
// where a chosen file is involved.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <regex>
#include <sstream>

#include "test_support.hpp"
#include "transfer.hpp"

namespace arkvale {
namespace {

using json = nlohmann::ordered_json;
using testing::kFastKdf;
using testing::Vault;

constexpr const char* kPassword = R"({"password":"secret1"})";

std::string import_args(std::string_view content, std::string_view format = "auto", bool dry_run = false) {
  return json{{"content", content}, {"format", format}, {"dry_run", dry_run}}.dump();
}

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

unsigned mode_of(const std::filesystem::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return 0;
  return st.st_mode & 0777;
}

// Every entry of a listing without what an import makes anew (id) or derives
// (last use), by title: entries written in one second tie in the listing's order.
json comparable(json list) {
  for (auto& e : list) {
    e.erase("id");
    e.erase("last_used_at");
  }
  std::sort(list.begin(), list.end(), [](const json& x, const json& y) { return x["title"] < y["title"]; });
  return list;
}

class Unlocked : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(v.ok("setup_master_password", kPassword), "null"); }
  json entries() { return json::parse(v.ok("get_entries")); }
  void create(const std::string& category, const std::string& title, const std::string& password,
              const std::string& notes = "", bool favorite = false) {
    v.ok("create_entry", json{{"entry",
                               {{"category", category},
                                {"title", title},
                                {"username", "user"},
                                {"password", password},
                                {"url", "https://example.com"},
                                {"notes", notes},
                                {"tags", "工作,mail"},
                                {"favorite", favorite}}}}
                             .dump());
  }
  Vault v;
};

constexpr const char* kChrome =
    "\xEF\xBB\xBFname,url,username,password,note\r\n"
    "Mail,https://mail.example.com,ann,\"p,w\"\"1\",\"two\r\nlines\"\r\n"
    "Bank,https://bank.example.com,ann,b4nk,\r\n"
    "Mail,https://mail.example.com,ann,\"p,w\"\"1\",again\r\n"  // same as the first: a duplicate
    "broken,row\r\n";

// ---- import ------------------------------------------------------------------------------

TEST(ImportCommand, RefusesAndFailsBeforeWriting) {
  Vault v;
  EXPECT_EQ(v.failed("import_entries", import_args(kChrome)), "应用已锁定");
  v.ok("setup_master_password", kPassword);
  struct Case {
    const char* args;
    std::string text;
    bool refused;
  };
  const Case cases[] = {
      {R"({"format":"auto","dry_run":false})", "命令 import_entries 缺少参数 content", true},
      {R"({"content":"x","dry_run":false})", "命令 import_entries 缺少参数 format", true},
      {R"({"content":"x","format":"auto"})", "命令 import_entries 缺少参数 dry_run", true},
      {R"({"content":"x","format":"auto","dry_run":"no"})",
       "命令 import_entries 的参数 dry_run 无效: invalid type: expected a boolean", true},
      {R"({"content":7,"format":"auto","dry_run":false})",
       "命令 import_entries 的参数 content 无效: invalid type: expected a string", true},
      // the readers' own texts, whole: no "加密错误: " in front
      {R"({"content":"","format":"auto","dry_run":false})", "导入文件为空", false},
      {R"({"content":"x","format":"lastpass","dry_run":false})", "不支持的导入格式: lastpass", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.refused ? v.refused("import_entries", c.args) : v.failed("import_entries", c.args), c.text) << c.args;
  }
  EXPECT_EQ(v.ok("get_entry_count"), "0");
}

TEST_F(Unlocked, DryRunCountsAndWritesNothingThenImportWritesOnceOnly) {
  // Already in the vault: a duplicate of the file's second row.
  v.ok("import_entries", import_args("name,url,username,password\nBank,https://bank.example.com,ann,b4nk\n"));
  EXPECT_EQ(v.ok("import_entries", import_args(kChrome, "auto", true)),
            R"({"format":"chrome_csv","total":4,"imported":0,"duplicates":2,)"
            R"("skipped":[{"item":4,"reason":"列数不足: 应有 5 列，实有 2 列"}],"by_category":{"login":1}})");
  EXPECT_EQ(v.ok("get_entry_count"), "1");

  json r = json::parse(v.ok("import_entries", import_args(kChrome, "chrome_csv", false)));
  EXPECT_EQ(r["imported"], 1);
  EXPECT_EQ(r["duplicates"], 2);
  const json list = entries();
  ASSERT_EQ(list.size(), 2U);
  const json& mail = list[0]["title"] == "Mail" ? list[0] : list[1];
  EXPECT_EQ(mail["password"], "p,w\"1");
  EXPECT_EQ(mail["notes"], "two\r\nlines");

  // A second import of the same file adds nothing.
  r = json::parse(v.ok("import_entries", import_args(kChrome)));
  EXPECT_EQ(r["imported"], 0);
  EXPECT_EQ(r["duplicates"], 3);
  EXPECT_EQ(v.ok("get_entry_count"), "2");
}

TEST_F(Unlocked, KeepsSourceTimesAndStampsTheOthersNow) {
  const std::string firefox =
      "\"url\",\"username\",\"password\",\"httpRealm\",\"formActionOrigin\",\"guid\",\"timeCreated\","
      "\"timeLastUsed\",\"timePasswordChanged\"\n"
      "\"https://a.example\",\"u\",\"p\",,\"\",\"{1}\",\"1672531200000\",\"1672617600000\",\"1675209600000\"\n";
  v.ok("import_entries", import_args(firefox));
  v.ok("import_entries", import_args("name,url,username,password\nX,https://x.example,u,p\n"));
  const json list = entries();
  ASSERT_EQ(list.size(), 2U);
  const json& ff = list[0]["title"] == "X" ? list[1] : list[0];
  const json& chrome = list[0]["title"] == "X" ? list[0] : list[1];
  EXPECT_EQ(ff["created_at"], "2023-01-01 00:00:00");
  EXPECT_EQ(ff["updated_at"], "2023-02-01 00:00:00");
  EXPECT_GT(chrome["created_at"].get<std::string>(), "2024-01-01 00:00:00");
}

TEST_F(Unlocked, AFailureHalfWayWritesNothing) {
  // The store refuses the third row: the two before it must not stay.
  v.exec(
      "CREATE TRIGGER refuse BEFORE INSERT ON entries WHEN (SELECT COUNT(*) FROM entries) >= 2 "
      "BEGIN SELECT RAISE(ABORT, 'disk full'); END;");
  const std::string csv = "name,url,username,password\nA,,u,1\nB,,u,2\nC,,u,3\n";
  EXPECT_EQ(v.failed("import_entries", import_args(csv)), "数据库错误: disk full");
  EXPECT_EQ(v.ok("get_entry_count"), "0");
  // The connection is usable afterwards (the transaction was rolled back).
  v.exec("DROP TRIGGER refuse;");
  EXPECT_EQ(json::parse(v.ok("import_entries", import_args(csv)))["imported"], 3);
}

TEST_F(Unlocked, ExportThenImportIntoAFreshVaultGivesTheSameEntries) {
  create("login", "邮箱 \"main\"", "p,1\n", "第一行\n第二行", true);
  create("card", "Visa", "4111", "cvv: 123");
  create("note", "Wifi", "", "");
  create("license", "Editor", "KEY-1");
  const std::string exported = json::parse(v.ok("export_data")).get<std::string>();

  Vault fresh;
  fresh.ok("setup_master_password", kPassword);
  const json r = json::parse(fresh.ok("import_entries", import_args(exported)));
  EXPECT_EQ(r["format"], "arkvale_json");
  EXPECT_EQ(r["imported"], 4);
  EXPECT_EQ(comparable(json::parse(fresh.ok("get_entries"))), comparable(entries()));
}

// ---- change of master password -------------------------------------------------------------

std::string change_args(std::string_view old_pw, std::string_view new_pw) {
  return json{{"old_password", old_pw}, {"new_password", new_pw}}.dump();
}

TEST(ChangeMasterPassword, FailuresChangeNothing) {
  Vault v;
  EXPECT_EQ(v.failed("change_master_password", change_args("secret1", "secret2")), "应用已锁定");
  v.ok("setup_master_password", kPassword);
  const std::string row = v.query("SELECT salt || verifier || encrypted_data_key FROM master_key");
  struct Case {
    const char* old_pw;
    const char* new_pw;
    const char* text;
  };
  const Case cases[] = {
      {"secret2", "another1", "主密码错误"},
      {"secret1", "12345", "加密错误: 主密码至少需要 6 个字符"},
      {"secret1", "密码五个字", "加密错误: 主密码至少需要 6 个字符"},  // five code points, fifteen bytes
  };
  for (const auto& c : cases) EXPECT_EQ(v.failed("change_master_password", change_args(c.old_pw, c.new_pw)), c.text);
  EXPECT_EQ(v.refused("change_master_password", R"({"old_password":"secret1"})"),
            "命令 change_master_password 缺少参数 new_password");
  EXPECT_EQ(v.query("SELECT salt || verifier || encrypted_data_key FROM master_key"), row);
}

TEST_F(Unlocked, OnlyTheNewPasswordUnlocksAndEntriesStay) {
  create("login", "Mail", "pw");
  const std::string before = v.ok("get_entries");
  const std::string old_salt = v.query("SELECT salt FROM master_key");
  const std::string sealed_entry = v.query("SELECT password FROM entries");

  EXPECT_EQ(v.ok("change_master_password", change_args("secret1", "新的主密码啊")), "null");
  EXPECT_EQ(v.ok("is_unlocked"), "true");  // the data key did not change
  EXPECT_EQ(v.ok("get_entries"), before);
  EXPECT_NE(v.query("SELECT salt FROM master_key"), old_salt);
  EXPECT_EQ(v.query("SELECT password FROM entries"), sealed_entry);  // nothing re-sealed

  v.ok("lock");
  EXPECT_EQ(v.failed("unlock", kPassword), "主密码错误");
  v.ok("unlock", json{{"password", "新的主密码啊"}}.dump());
  EXPECT_EQ(v.ok("get_entries"), before);
}

// A process changing the password back and forth is killed at random moments;
// afterwards exactly one of the two passwords opens the file, with every entry.
TEST(ChangeMasterPassword, AKilledChangeLeavesExactlyOnePasswordWorking) {
  testing::TempDir dir;
  const auto file = dir.path() / "passwords.db";
  const std::string a = "password-A", b = "password-B";
  std::string expected;
  {
    auto state = open_app_state(file, kFastKdf);
    ASSERT_TRUE(state);
    ASSERT_EQ(dispatch(**state, "setup_master_password", json{{"password", a}}.dump()).text, "null");
    for (int i = 0; i < 20; ++i) {
      const std::string n = std::to_string(i);
      const auto created = dispatch(**state, "create_entry",
                                    json{{"entry",
                                          {{"category", "login"},
                                           {"title", n},
                                           {"username", "u"},
                                           {"password", n},
                                           {"url", ""},
                                           {"notes", ""},
                                           {"tags", ""},
                                           {"favorite", false}}}}
                                        .dump());
      ASSERT_EQ(created.status, DispatchOutcome::Status::Ok) << created.text;
    }
    expected = dispatch(**state, "get_entries", "{}").text;
  }
  std::mt19937 rng(12345);
  std::string current = a;  // the password the file opened with last time
  for (int round = 0; round < 30; ++round) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      auto state = open_app_state(file, kFastKdf);
      if (!state) _exit(2);
      std::string pw = current;
      if (dispatch(**state, "unlock", json{{"password", pw}}.dump()).status != DispatchOutcome::Status::Ok) _exit(3);
      for (;;) {
        const std::string next = pw == a ? b : a;
        if (dispatch(**state, "change_master_password", change_args(pw, next)).status != DispatchOutcome::Status::Ok) {
          _exit(4);
        }
        pw = next;
      }
    }
    usleep(std::uniform_int_distribution<useconds_t>(1000, 40000)(rng));
    ASSERT_EQ(kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "child stopped by itself, status " << WEXITSTATUS(status);

    auto state = open_app_state(file, kFastKdf);
    ASSERT_TRUE(state) << state.error().message();
    const bool opens_a =
        dispatch(**state, "unlock", json{{"password", a}}.dump()).status == DispatchOutcome::Status::Ok;
    const bool opens_b =
        dispatch(**state, "unlock", json{{"password", b}}.dump()).status == DispatchOutcome::Status::Ok;
    ASSERT_NE(opens_a, opens_b) << "round " << round;
    EXPECT_EQ(dispatch(**state, "get_entries", "{}").text, expected) << "round " << round;
    current = opens_a ? a : b;
  }
}

// A change of master password keeps the data key: an import that overlaps it
// writes under the right key and must not fail as if the app were locked.
TEST_F(Unlocked, AnImportOverlappingAChangeOfPasswordStillLands) {
  bool changed = false;
  v.state().vault().set_after_copy_hook_for_tests([&] {
    if (std::exchange(changed, true)) return;
    EXPECT_EQ(v.ok("change_master_password", change_args("secret1", "secret2")), "null");
  });
  EXPECT_EQ(json::parse(v.ok("import_entries",
                             import_args("name,url,username,password\nA,https://a.example,u,1\n")))["imported"],
            1);
  ASSERT_TRUE(changed);
  EXPECT_EQ(v.ok("get_entry_count"), "1");
}

// ---- backup, restore, plain export ----------------------------------------------------------

TEST_F(Unlocked, BackupRestoresIntoAFreshVaultAndTwiceAddsNothing) {
  create("login", "Mail", "pw1", "备注", true);
  create("card", "Visa", "4111");
  const auto target = v.file().parent_path() / "arkvale-backup-20240101.arkvale";
  { std::ofstream(target) << "an older backup"; }  // replaced
  ASSERT_TRUE(backup_vault(v.state(), target));
  EXPECT_EQ(mode_of(target), 0600U);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(target.parent_path()), {}), 4)
      << "passwords.db, its -wal and -shm, and the backup: no temporary file left";
  // Changes after the backup are not in it.
  create("note", "Later", "");

  Vault fresh;
  fresh.ok("setup_master_password", R"({"password":"other-password"})");
  auto r = restore_vault(fresh.state(), target, "secret1");
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(nlohmann::json::parse(*r),
            nlohmann::json::parse(R"({"format":"arkvale_backup","total":2,"imported":2,"duplicates":0,)"
                                  R"("skipped":[],"by_category":{"card":1,"login":1}})"));
  EXPECT_TRUE(r->starts_with(R"({"format":"arkvale_backup","total":2,"imported":2,"duplicates":0,"skipped":[])"));
  json mine = comparable(entries());
  mine.erase(0);  // "Later", first by title
  EXPECT_EQ(comparable(json::parse(fresh.ok("get_entries"))), mine);

  r = restore_vault(fresh.state(), target, "secret1");
  ASSERT_TRUE(r);
  EXPECT_EQ(json::parse(*r)["duplicates"], 2);
  EXPECT_EQ(fresh.ok("get_entry_count"), "2");
}

// Two secure notes with one title are two notes: a restore into an empty vault
// brings back both, and a second restore neither.
TEST_F(Unlocked, RestoreKeepsNotesNamedAlike) {
  create("note", "恢复码", "", "GitHub: 1111");
  create("note", "恢复码", "", "Google: 2222");
  const auto target = v.file().parent_path() / "notes.arkvale";
  ASSERT_TRUE(backup_vault(v.state(), target));
  Vault fresh;
  fresh.ok("setup_master_password", kPassword);
  for (const int imported : {2, 0}) {
    auto r = restore_vault(fresh.state(), target, "secret1");
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(json::parse(*r)["imported"], imported) << *r;
    EXPECT_EQ(json::parse(*r)["duplicates"], 2 - imported) << *r;
  }
  EXPECT_EQ(comparable(json::parse(fresh.ok("get_entries"))), comparable(entries()));
}

// A backup's category is a clear column: bytes damaged there are not UTF-8.
// The restore writes the entry, and its answer says so (the category repaired,
// as the listing shows it) rather than failing after the rows have landed.
TEST_F(Unlocked, RestoreAnswersForWhatItWroteWhenACategoryIsDamaged) {
  create("login", "Mail", "pw1");
  const auto target = v.file().parent_path() / "damaged-category.arkvale";
  ASSERT_TRUE(backup_vault(v.state(), target));
  {
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(target.c_str(), &raw), SQLITE_OK);
    std::unique_ptr<sqlite3, decltype(&sqlite3_close)> db(raw, &sqlite3_close);
    ASSERT_EQ(sqlite3_exec(raw, "PRAGMA journal_mode=DELETE; UPDATE entries SET category = CAST(X'6C6F67FF' AS TEXT)",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
  }
  Vault fresh;
  fresh.ok("setup_master_password", kPassword);
  for (const int imported : {1, 0}) {
    auto r = restore_vault(fresh.state(), target, "secret1");
    ASSERT_TRUE(r) << r.error().message() << "; entries now: " << fresh.ok("get_entry_count");
    EXPECT_EQ(json::parse(*r)["imported"], imported) << *r;
    EXPECT_EQ(json::parse(*r)["by_category"], json::parse(imported ? R"({"log\ufffd":1})" : "{}")) << *r;
  }
  EXPECT_EQ(fresh.ok("get_entry_count"), "1");
}

TEST_F(Unlocked, RestoreRefusesWhatItCannotReadAndChangesNothing) {
  create("login", "Mail", "pw1");
  const auto dir = v.file().parent_path();
  const auto good = dir / "good.arkvale";
  ASSERT_TRUE(backup_vault(v.state(), good));
  const std::string bytes = read_file(good);

  const auto write = [&](const char* name, const std::string& content) {
    std::ofstream(dir / name, std::ios::binary) << content;
    return dir / name;
  };
  const auto link = [&](const std::filesystem::path& to, const char* name, bool hard) {
    if (hard) {
      std::filesystem::create_hard_link(to, dir / name);
    } else {
      std::filesystem::create_symlink(to, dir / name);
    }
    return dir / name;
  };
  std::string damaged = bytes;
  for (std::size_t i = 100; i < damaged.size(); i += 97) damaged[i] = static_cast<char>(damaged[i] ^ 0x5A);
  {  // an SQLite file of some other program
    Vault other;
    other.exec("DROP TABLE master_key;");
    ASSERT_TRUE(other.state().db().copy_into(dir / "foreign.db"));
  }
  struct Case {
    std::filesystem::path file;
    const char* password;
    const char* text;
  };
  const Case cases[] = {
      {good, "wrong-pass", "备份的主密码错误"},
      {write("text.arkvale", "name,url\n"), "secret1", "所选文件不是 Arkvale 备份"},
      {dir / "missing.arkvale", "secret1", "所选文件不是 Arkvale 备份"},
      {dir / "foreign.db", "secret1", "所选文件不是 Arkvale 备份"},
      {write("damaged.arkvale", damaged), "secret1", "备份文件已损坏，无法读取"},
      {write("short.arkvale", bytes.substr(0, bytes.size() / 2)), "secret1", "备份文件已损坏，无法读取"},
      // a vault in use (its latest rows are still in its -wal file), by name and through links
      {v.file(), "secret1", "所选文件是正在使用的保险库，请先将它备份，再从备份恢复"},
      {link(v.file(), "link.db", false), "secret1", "所选文件是正在使用的保险库，请先将它备份，再从备份恢复"},
  };
  Vault fresh;
  fresh.ok("setup_master_password", kPassword);
  for (const auto& c : cases) {
    auto r = restore_vault(fresh.state(), c.file, c.password);
    ASSERT_FALSE(r) << c.file;
    EXPECT_EQ(r.error().message(), c.text) << c.file;
  }
  EXPECT_EQ(fresh.ok("get_entry_count"), "0");
  // The open vault itself under another name: refused whatever its log holds.
  ASSERT_EQ(v.query("PRAGMA wal_checkpoint(TRUNCATE)"), "0");
  for (const auto& own : {v.file(), link(v.file(), "hard.db", true)}) {
    auto r = restore_vault(v.state(), own, "secret1");
    ASSERT_FALSE(r) << own;
    EXPECT_EQ(r.error().message(), "所选文件是正在使用的保险库，请先将它备份，再从备份恢复") << own;
  }
  fresh.ok("lock");
  auto locked = restore_vault(fresh.state(), good, "secret1");
  ASSERT_FALSE(locked);
  EXPECT_EQ(locked.error().message(), "应用已锁定");
}

TEST_F(Unlocked, PlainExportWritesExportDataOwnerOnly) {
  create("login", "Mail", "pw1");
  const auto target = v.file().parent_path() / "export.json";
  ASSERT_TRUE(export_plain(v.state(), target));
  EXPECT_EQ(read_file(target), json::parse(v.ok("export_data")).get<std::string>());
  EXPECT_EQ(mode_of(target), 0600U);
  auto bad = export_plain(v.state(), v.file().parent_path() / "no-such-folder" / "export.json");
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().message().starts_with("导出失败: ")) << bad.error().message();
  v.ok("lock");
  EXPECT_EQ(export_plain(v.state(), target).error().message(), "应用已锁定");
}

// The save dialog offers every file, the vault's own among them. Written over,
// the vault would be lost on the next start, and a plain export would leave
// every password in the clear in its place.
TEST_F(Unlocked, ExportAndBackupNeverWriteOverTheVaultFiles) {
  create("login", "Mail", "pw1");
  const auto dir = v.file().parent_path();
  std::filesystem::create_symlink(v.file(), dir / "link.db");
  std::filesystem::path wal = v.file(), shm = v.file();
  wal += "-wal";
  shm += "-shm";
  for (const auto& target : {v.file(), wal, shm, dir / "link.db"}) {
    auto backup = backup_vault(v.state(), target);
    ASSERT_FALSE(backup) << target;
    EXPECT_EQ(backup.error().message(), "备份失败: 不能覆盖正在使用的保险库文件") << target;
    auto exported = export_plain(v.state(), target);
    ASSERT_FALSE(exported) << target;
    EXPECT_EQ(exported.error().message(), "导出失败: 不能覆盖正在使用的保险库文件") << target;
  }
  EXPECT_TRUE(read_file(v.file()).starts_with(std::string("SQLite format 3\0", 16)));
  EXPECT_EQ(v.ok("get_entry_count"), "1");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 4) << "no temporary file left";
}

TEST(BackupName, CarriesTodaysDate) {
  EXPECT_TRUE(std::regex_match(default_backup_name(), std::regex(R"(arkvale-backup-20\d{6}\.arkvale)")));
}

}  // namespace
}  // namespace arkvale
