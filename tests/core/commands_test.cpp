#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <regex>
#include <set>

#include "crypto.hpp"
#include "models.hpp"
#include "test_support.hpp"

namespace arkvale {
namespace {

using json = nlohmann::ordered_json;
using testing::kFastKdf;
using testing::outcome_name;
using testing::Vault;

constexpr const char* kPassword = R"({"password":"secret1"})";

std::string create_args(const std::string& title, const std::string& password = "pw", bool favorite = false) {
  return json{{"entry",
               {{"category", "login"},
                {"title", title},
                {"username", "user@example.com"},
                {"password", password},
                {"url", "https://example.com"},
                {"notes", "备注"},
                {"tags", "work,mail"},
                {"favorite", favorite}}}}
      .dump();
}

std::string id_args(const std::string& id) { return json{{"id", id}}.dump(); }

// An unlocked vault with cheap Argon2id costs.
class UnlockedVault : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(v.ok("setup_master_password", kPassword), "null"); }
  std::string create(const std::string& title) { return json::parse(v.ok("create_entry", create_args(title)))["id"]; }
  json entries() { return json::parse(v.ok("get_entries")); }

  Vault v;
};

// ---- the bridge ---------------------------------------------------------------------

TEST(Bridge, RefusesUnknownCommandsAndBadArgumentsWithoutRunningAnything) {
  Vault v;
  struct Case {
    const char* command;
    const char* args;
    std::string expected;  // exact text, or a prefix followed by the reader message
  };
  const Case cases[] = {
      {"Unlock", "{}", "未知命令: Unlock"},
      {"unlock ", "{}", "未知命令: unlock "},
      {"", "{}", "未知命令: "},
      {"get_entry", "{}", "未知命令: get_entry"},
      {"unlock", "{}", "命令 unlock 缺少参数 password"},
      {"unlock", R"({"password":null})", "命令 unlock 缺少参数 password"},
      {"setup_master_password", R"({"pass":"secret1"})", "命令 setup_master_password 缺少参数 password"},
      {"unlock", R"({"password":123456})", "命令 unlock 的参数 password 无效: "},
      {"delete_entry", R"({"id":7})", "命令 delete_entry 的参数 id 无效: "},
      {"toggle_favorite", "{}", "命令 toggle_favorite 缺少参数 id"},
      {"touch_entry", R"({"id":null})", "命令 touch_entry 缺少参数 id"},
      {"create_entry", "{}", "命令 create_entry 缺少参数 entry"},
      {"update_entry", R"({"entry":[]})", "命令 update_entry 的参数 entry 无效: "},
      {"generate_password", R"({"config":null})", "命令 generate_password 缺少参数 config"},
      {"save_settings", R"({"settings":{"auto_lock_minutes":1}})", "命令 save_settings 的参数 settings 无效: "},
      {"lock", "[1]", "命令 lock 的参数无效: "},
      {"unlock", "{\"password\":", "命令 unlock 的参数无效: "},
      {"get_entries", "null", "命令 get_entries 的参数无效: "},
  };
  for (const auto& c : cases) {
    const std::string text = v.refused(c.command, c.args);
    if (c.expected.ends_with("无效: ")) {
      EXPECT_TRUE(text.starts_with(c.expected)) << c.command << " " << c.args << " -> " << text;
      EXPECT_GT(text.size(), c.expected.size()) << "reader message missing";
    } else {
      EXPECT_EQ(text, c.expected) << c.command << " " << c.args;
    }
  }
  EXPECT_EQ(v.ok("check_has_master_password"), "false");  // nothing ran
  EXPECT_EQ(v.ok("is_unlocked"), "false");
}

TEST(Bridge, RecordRefusalsNameTheKeyInsideTheRecord) {
  Vault v;
  auto args = json::parse(create_args("t"));
  args["entry"].erase("favorite");
  EXPECT_EQ(v.refused("create_entry", args.dump()), "命令 create_entry 的参数 entry 无效: missing field `favorite`");
  args["entry"]["favorite"] = 1;
  const std::string mistyped = v.refused("create_entry", args.dump());
  EXPECT_TRUE(mistyped.starts_with("命令 create_entry 的参数 entry 无效: ")) << mistyped;
  EXPECT_NE(mistyped.find("`favorite`"), std::string::npos) << mistyped;
  const std::string length =
      v.refused("generate_password",
                R"({"config":{"length":16.5,"uppercase":true,"lowercase":true,"numbers":true,"symbols":true}})");
  EXPECT_NE(length.find("`length`"), std::string::npos) << length;
}

TEST(Bridge, KnowsExactlyTheSeventeenCommands) {
  const char* names[] = {"check_has_master_password",
                         "setup_master_password",
                         "unlock",
                         "lock",
                         "is_unlocked",
                         "create_entry",
                         "get_entries",
                         "update_entry",
                         "delete_entry",
                         "toggle_favorite",
                         "touch_entry",
                         "get_entry_count",
                         "generate_password",
                         "get_settings",
                         "save_settings",
                         "export_data",
                         "wipe_all_data"};
  for (const char* n : names) EXPECT_TRUE(is_core_command(n)) << n;
  for (const char* n : {"Lock", "LOCK", "lock\n", "", "open_url", "copy_to_clipboard"})
    EXPECT_FALSE(is_core_command(n)) << n;
}

TEST(Bridge, ExtraMembersAndEmptyArgumentTextAreFine) {
  Vault v;
  EXPECT_EQ(v.ok("lock", R"({"unrelated":[1,2],"password":"x"})"), "null");
  EXPECT_EQ(v.ok("lock", ""), "null");
  EXPECT_EQ(v.ok("get_entry_count", ""), "0");
}

// Every text the page receives is UTF-8 without NUL, whatever bytes an answer
// echoes: an id, the command name, the argument text, a stored settings text.
TEST(Bridge, EveryAnswerIsUtf8WithoutNul) {
  Vault v;
  ASSERT_EQ(v.ok("setup_master_password", kPassword), "null");
  const std::string r = "\xEF\xBF\xBD";  // U+FFFD
  struct Case {
    const char* what;
    std::string command, args;
    DispatchOutcome::Status status;
    std::string expected;  // exact, a prefix ending in ": ", or "" for any text
  };
  json update = json::parse(create_args("t"));
  update["entry"]["id"] = std::string("a\0b", 3);
  const Case cases[] = {
      {"an id with a NUL", "update_entry", update.dump(), DispatchOutcome::Status::CommandFailed,
       "未找到记录: a" + r + "b"},
      {"a name with a NUL", std::string("lock\0x", 6), "{}", DispatchOutcome::Status::Refused,
       "未知命令: lock" + r + "x"},
      {"a name that is not UTF-8", "lock\xff", "{}", DispatchOutcome::Status::Refused, "未知命令: lock" + r},
      {"arguments that are not UTF-8", "lock", "{\"a\":\"\xff\"}", DispatchOutcome::Status::Refused,
       "命令 lock 的参数无效: "},
      {"arguments with a NUL", "lock", std::string("{\"a\":\0}", 7), DispatchOutcome::Status::Refused,
       "命令 lock 的参数无效: "},
  };
  auto check = [](const std::string& what, const DispatchOutcome& got, DispatchOutcome::Status status,
                  const std::string& expected) {
    EXPECT_EQ(outcome_name(got.status), outcome_name(status)) << what;
    EXPECT_TRUE(utf8_check(got.text)) << what << ": " << got.text;
    EXPECT_EQ(got.text.find('\0'), std::string::npos) << what;
    if (expected.ends_with(": ")) {
      EXPECT_TRUE(got.text.starts_with(expected)) << what << ": " << got.text;
    } else if (!expected.empty()) {
      EXPECT_EQ(got.text, expected) << what;
    }
  };
  for (const auto& c : cases) check(c.what, v.call(c.command, c.args), c.status, c.expected);

  // Stored settings text that is not UTF-8, echoed by the reader's message.
  v.exec("INSERT OR REPLACE INTO settings (key, value) VALUES ('app_settings', CAST(X'7b2261223aff7d' AS TEXT))");
  check("settings that are not UTF-8", v.call("get_settings"), DispatchOutcome::Status::CommandFailed, "序列化错误: ");

  // Results: a clear column with a NUL and a bad byte lists escaped and repaired.
  v.ok("create_entry", create_args("t"));
  v.exec("UPDATE entries SET tags = CAST(X'6100ff' AS TEXT)");
  for (const char* command : {"get_entries", "export_data"}) {
    check(command, v.call(command), DispatchOutcome::Status::Ok, "");
  }
}

// ---- lock rules ------------------------------------------------------------------------

TEST(LockRules, EntryCommandsNeedTheUnlockedVaultAndTheOthersDoNot) {
  Vault v;
  const std::string update = json{
      {"entry",
       {{"id", "x"},
        {"category", "c"},
        {"title", ""},
        {"username", ""},
        {"password", ""},
        {"url", ""},
        {"notes", ""},
        {"tags", ""},
        {"favorite", false}}}}.dump();
  auto check_locked = [&](const char* when) {
    const std::pair<const char*, std::string> locked[] = {
        {"get_entries", "{}"},          {"create_entry", create_args("t")}, {"update_entry", update},
        {"delete_entry", id_args("x")}, {"toggle_favorite", id_args("x")},  {"touch_entry", id_args("x")},
        {"export_data", "{}"}};
    for (const auto& [command, args] : locked) EXPECT_EQ(v.failed(command, args), "应用已锁定") << command << when;
    EXPECT_EQ(v.ok("get_entry_count"), "0") << when;
    EXPECT_EQ(v.ok("get_settings"),
              R"({"auto_lock_minutes":5,"clipboard_clear_seconds":30,"password_visible_seconds":30})");
    EXPECT_EQ(v.ok("is_unlocked"), "false");
    const auto pw =
        v.ok("generate_password",
             R"({"config":{"length":8,"uppercase":false,"lowercase":true,"numbers":false,"symbols":false}})");
    EXPECT_EQ(json::parse(pw).get<std::string>().size(), 8u);
  };
  check_locked(" (no master password)");
  ASSERT_EQ(v.ok("setup_master_password", kPassword), "null");
  ASSERT_EQ(v.ok("lock"), "null");
  check_locked(" (after lock)");
  EXPECT_EQ(v.ok("save_settings",
                 R"({"settings":{"auto_lock_minutes":1,"clipboard_clear_seconds":2,"password_visible_seconds":3}})"),
            "null");
}

// ---- master password ----------------------------------------------------------------------

TEST(MasterPassword, LengthRuleCountsCharactersNotBytes) {
  const std::pair<const char*, bool> cases[] = {{"abcde", false},  {"abcdef", true}, {"中文中文中文", true},
                                                {"中文中", false}, {"     ", false}, {"🔐🔐🔐🔐🔐🔐", true}};
  for (const auto& [password, accepted] : cases) {
    Vault v;
    const std::string args = json{{"password", password}}.dump();
    if (accepted) {
      EXPECT_EQ(v.ok("setup_master_password", args), "null") << password;
      EXPECT_EQ(v.ok("is_unlocked"), "true");
    } else {
      EXPECT_EQ(v.failed("setup_master_password", args), "加密错误: 主密码至少需要 6 个字符") << password;
      EXPECT_EQ(v.ok("check_has_master_password"), "false");
      EXPECT_EQ(v.ok("is_unlocked"), "false");
    }
  }
}

TEST_F(UnlockedVault, SetupUnlocksWithAnEmptyVault) {
  EXPECT_EQ(v.ok("is_unlocked"), "true");
  EXPECT_EQ(v.ok("check_has_master_password"), "true");
  EXPECT_EQ(v.ok("get_entries"), "[]");
}

TEST_F(UnlockedVault, SecondSetupIsRefusedAndChangesNothing) {
  const std::string id = create("keep me");
  const std::string row = v.query("SELECT salt || verifier || encrypted_data_key || created_at FROM master_key");
  for (const char* password : {"secret1", "another password"}) {
    EXPECT_EQ(v.failed("setup_master_password", json{{"password", password}}.dump()), "加密错误: 主密码已设置");
  }
  EXPECT_EQ(v.query("SELECT salt || verifier || encrypted_data_key || created_at FROM master_key"), row);
  EXPECT_EQ(entries()[0]["title"], "keep me");
  v.ok("lock");
  EXPECT_EQ(v.failed("setup_master_password", kPassword), "加密错误: 主密码已设置");
  EXPECT_EQ(v.ok("is_unlocked"), "false");
  EXPECT_EQ(v.ok("unlock", kPassword), "null");
  EXPECT_EQ(entries()[0]["id"], id);
}

TEST_F(UnlockedVault, WrongPasswordLeavesTheLockStateAsItWas) {
  EXPECT_EQ(v.failed("unlock", R"({"password":"secret2"})"), "主密码错误");
  EXPECT_EQ(v.ok("is_unlocked"), "true");
  EXPECT_EQ(v.ok("lock"), "null");
  EXPECT_EQ(v.ok("lock"), "null");
  EXPECT_EQ(v.failed("get_entries"), "应用已锁定");
  EXPECT_EQ(v.failed("unlock", R"({"password":"secret1 "})"), "主密码错误");
  EXPECT_EQ(v.ok("is_unlocked"), "false");
}

TEST_F(UnlockedVault, UnlockRestoresTheSameDataKey) {
  create("before lock");
  v.ok("lock");
  EXPECT_EQ(v.ok("unlock", kPassword), "null");
  EXPECT_EQ(v.ok("unlock", kPassword), "null");  // again while unlocked: same key
  EXPECT_EQ(entries()[0]["title"], "before lock");
}

TEST(MasterPassword, UnlockWithoutARowIsTheNoRowDatabaseError) {
  Vault v;
  EXPECT_EQ(v.failed("unlock", kPassword), "数据库错误: Query returned no rows");
  EXPECT_EQ(v.ok("is_unlocked"), "false");
}

TEST(MasterPassword, TwoSetupsWithOnePasswordShareNothing) {
  Vault a, b;
  a.ok("setup_master_password", kPassword);
  b.ok("setup_master_password", kPassword);
  for (const char* column : {"salt", "verifier", "encrypted_data_key"}) {
    const std::string sql = std::string("SELECT ") + column + " FROM master_key";
    EXPECT_NE(a.query(sql), b.query(sql)) << column;
  }
}

// Damaged master-key rows, checked in the documented order. The right data key
// is sealed by hand under the test's key-encryption key where a case needs it.
TEST(MasterPassword, DamagedRowsFailInTheDocumentedOrder) {
  const std::string salt_text = "AAAAAAAAAAAAAAAAAAAAAA==";  // 16 zero bytes
  const auto salt = base64_decode(salt_text);
  ASSERT_TRUE(salt);
  const auto derived = argon2id_derive("secret1", *salt, kFastKdf);
  ASSERT_TRUE(derived);
  const SecretBytes& kek = *derived;
  std::array<unsigned char, 32> data_key{};
  data_key.fill(0x5a);
  const std::string good_key = *encrypt(base64_encode(data_key), kek.bytes());
  const auto hashed = argon2id_phc_hash("secret1", *salt, kFastKdf);
  ASSERT_TRUE(hashed);
  const std::string verifier = *hashed;
  std::string altered_key = good_key;
  altered_key[30] = altered_key[30] == 'A' ? 'B' : 'A';
  std::string scrypt = verifier;
  scrypt.replace(1, 8, "scrypt");

  struct Case {
    const char* what;
    std::string password, salt, verifier, sealed_key;
    std::string expected;  // exact, or a prefix ending in ": "
  };
  const Case cases[] = {
      {"all good", "secret1", salt_text, verifier, good_key, "null"},
      {"verifier not PHC", "secret1", salt_text, "argon2id", good_key, "加密错误: 哈希解析失败: "},
      {"wrong password before a bad salt", "secret2", "!!!!", verifier, good_key, "主密码错误"},
      {"unknown algorithm", "secret1", salt_text, scrypt, good_key, "主密码错误"},
      {"salt not strict Base64", "secret1", "AAAAAAAAAAAAAAAAAAAAAA", verifier, good_key, "加密错误: 盐值解码失败: "},
      {"salt of 4 bytes", "secret1", "AAAAAA==", verifier, good_key, "加密错误: 密钥派生失败: "},
      {"sealed key altered", "secret1", salt_text, verifier, altered_key, "加密错误: 解密失败: "},
      {"sealed key not Base64", "secret1", salt_text, verifier, "%%%%", "加密错误: Base64 解码失败: "},
      {"opened key not Base64", "secret1", salt_text, verifier, *encrypt("not base64", kek.bytes()),
       "加密错误: 数据密钥解码失败: "},
      {"opened key of 16 bytes", "secret1", salt_text, verifier,
       *encrypt(base64_encode(std::span(data_key).first(16)), kek.bytes()), "加密错误: 数据密钥长度错误"},
  };
  for (const auto& c : cases) {
    Vault v;
    v.exec("INSERT INTO master_key (id, salt, verifier, encrypted_data_key) VALUES (1, '" + c.salt + "', '" +
           c.verifier + "', '" + c.sealed_key + "')");
    const auto r = v.call("unlock", json{{"password", c.password}}.dump());
    if (c.expected == "null") {
      EXPECT_EQ(r.status, DispatchOutcome::Status::Ok) << c.what << ": " << r.text;
      EXPECT_EQ(v.ok("is_unlocked"), "true") << c.what;
      continue;
    }
    EXPECT_EQ(r.status, DispatchOutcome::Status::CommandFailed) << c.what;
    if (c.expected.ends_with(": ")) {
      EXPECT_TRUE(r.text.starts_with(c.expected)) << c.what << ": " << r.text;
    } else {
      EXPECT_EQ(r.text, c.expected) << c.what;
    }
    EXPECT_EQ(v.ok("is_unlocked"), "false") << c.what;
  }
}

// The verifier's own costs are used as written, so a damaged one could ask for
// any amount of memory and time. Costs far beyond any real verifier are
// refused as a wrong password before Argon2 runs or allocates anything; those
// up to the ceiling still verify.
TEST(MasterPassword, VerifierCostsBeyondTheCeilingAreRefusedUnrun) {
  const std::string salt_text = "AAAAAAAAAAAAAAAAAAAAAA==";
  const auto salt = base64_decode(salt_text);
  ASSERT_TRUE(salt);
  const auto kek = argon2id_derive("secret1", *salt, kFastKdf);
  ASSERT_TRUE(kek);
  std::array<unsigned char, 32> data_key{};
  const std::string sealed_key = *encrypt(base64_encode(data_key), kek->bytes());
  auto verifier = [&](const KdfParams& costs) {
    const auto phc = argon2id_phc_hash("secret1", *salt, costs);  // a true hash of the right password
    EXPECT_TRUE(phc) << costs.memory_kib << "," << costs.passes << "," << costs.lanes;
    return phc ? *phc : std::string();
  };
  std::string some_hash = verifier(kFastKdf);
  some_hash.erase(0, some_hash.rfind('$'));  // "$" and a hash of the right length
  struct Case {
    const char* what;
    std::string verifier;
    std::string expected;
  };
  const Case cases[] = {
      {"64 passes", verifier({8, 64, 1}), "null"},
      {"64 lanes", verifier({512, 1, 64}), "null"},
      {"65 passes", verifier({8, 65, 1}), "主密码错误"},
      {"65 lanes", verifier({520, 1, 65}), "主密码错误"},
      {"4 GiB and 1 KiB", "$argon2id$v=19$m=4194305,t=1,p=1$AAAAAAAAAAAAAAAAAAAAAA" + some_hash, "主密码错误"},
      {"the most a u32 says", "$argon2id$v=19$m=4294967295,t=4294967295,p=1$AAAAAAAAAAAAAAAAAAAAAA" + some_hash,
       "主密码错误"},
  };
  for (const auto& c : cases) {
    Vault v;
    v.exec("INSERT INTO master_key (id, salt, verifier, encrypted_data_key) VALUES (1, '" + salt_text + "', '" +
           c.verifier + "', '" + sealed_key + "')");
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    const auto r = v.call("unlock", kPassword);
    getrusage(RUSAGE_SELF, &after);
    EXPECT_EQ(r.text, c.expected) << c.what;
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 256 * 1024) << c.what << ": KiB more at the peak";
  }
}

// The real costs, once: the stored row is readable by anyone who knows the format.
TEST(MasterPassword, StoredFormatWithTheRealArgon2Settings) {
  Vault v(kVaultKdf);
  ASSERT_EQ(v.ok("setup_master_password", R"({"password":"正确的马电池订书钉"})"), "null");
  const std::string salt_text = v.query("SELECT salt FROM master_key");
  const std::string verifier = v.query("SELECT verifier FROM master_key");
  const std::string sealed_key = v.query("SELECT encrypted_data_key FROM master_key");
  EXPECT_EQ(salt_text.size(), 24u);
  EXPECT_TRUE(std::regex_match(
      verifier, std::regex(R"(\$argon2id\$v=19\$m=19456,t=2,p=1\$[A-Za-z0-9+/]{22}\$[A-Za-z0-9+/]{43})")))
      << verifier;
  EXPECT_EQ(sealed_key.size(), 96u);
  EXPECT_EQ(v.query("SELECT length(created_at) FROM master_key"), "19");

  // Open the row by hand: Argon2id(m=19456, t=2, p=1) over the salt bytes, then the sealed key text.
  const auto salt = base64_decode(salt_text);
  ASSERT_TRUE(salt);
  EXPECT_EQ(salt->size(), 16u);
  const auto kek = argon2id_derive("正确的马电池订书钉", *salt, KdfParams{19456, 2, 1});
  ASSERT_TRUE(kek);
  auto key_text = decrypt(sealed_key, kek->bytes());
  ASSERT_TRUE(key_text) << key_text.error().message();
  EXPECT_EQ(key_text->size(), 44u);
  const auto decoded_key = base64_decode(*key_text);
  ASSERT_TRUE(decoded_key);
  const std::vector<unsigned char>& data_key = *decoded_key;
  ASSERT_EQ(data_key.size(), 32u);

  ASSERT_EQ(v.ok("lock"), "null");
  EXPECT_EQ(v.failed("unlock", R"({"password":"正确的马电池订书"})"), "主密码错误");
  ASSERT_EQ(v.ok("unlock", R"({"password":"正确的马电池订书钉"})"), "null");
  v.ok("create_entry", create_args("标题"));
  auto title = decrypt(v.query("SELECT title FROM entries"), data_key);
  ASSERT_TRUE(title) << title.error().message();
  EXPECT_EQ(*title, "标题");
}

// ---- entries -------------------------------------------------------------------------------

TEST_F(UnlockedVault, CreateReturnsTheEntryAndStoresOnlySealedSecrets) {
  const auto created = json::parse(v.ok("create_entry", create_args("邮箱 \"main\"", "p@ss", true)));
  std::vector<std::string> keys;
  for (const auto& [k, _] : created.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "category", "title", "username", "password", "url", "notes", "tags",
                                            "favorite", "created_at", "updated_at", "last_used_at"}));
  const std::string id = created["id"];
  EXPECT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
      << id;
  EXPECT_EQ(created["title"], "邮箱 \"main\"");
  EXPECT_EQ(created["password"], "p@ss");
  EXPECT_EQ(created["favorite"], true);
  EXPECT_TRUE(
      std::regex_match(created["created_at"].get<std::string>(), std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)")));
  EXPECT_EQ(created["created_at"], created["updated_at"]);
  EXPECT_EQ(created["created_at"], created["last_used_at"]);

  EXPECT_EQ(v.query("SELECT category || '|' || tags || '|' || favorite FROM entries"), "login|work,mail|1");
  for (const char* column : {"title", "username", "password", "url", "notes"}) {
    const std::string stored = v.query(std::string("SELECT ") + column + " FROM entries");
    EXPECT_NE(stored, created[column].get<std::string>()) << column;
    const auto bytes = base64_decode(stored);
    ASSERT_TRUE(bytes) << column;
    EXPECT_EQ(bytes->size(), created[column].get<std::string>().size() + 28) << column;
  }
  const auto listed = entries();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0], created);
}

TEST_F(UnlockedVault, EmptySecretFieldsAreStillSealed) {
  const std::string args = json{
      {"entry",
       {{"favorite", false},
        {"category", "note"},
        {"title", ""},
        {"username", ""},
        {"password", ""},
        {"url", ""},
        {"notes", ""},
        {"tags", ""},
        {"id", "ignored"}}}}.dump();
  const auto created = json::parse(v.ok("create_entry", args));
  EXPECT_NE(created["id"], "ignored");
  EXPECT_EQ(v.query("SELECT length(title) || length(username) || length(password) || length(url) || length(notes) "
                    "FROM entries"),
            "4040404040");
  EXPECT_EQ(entries()[0]["title"], "");
}

TEST_F(UnlockedVault, UpdateReplacesAllFieldsAndMovesTheEntryFirst) {
  const std::string older = create("older");
  const std::string newer = create("newer");
  v.exec("UPDATE entries SET updated_at = '2000-01-01 00:00:00', created_at = '2000-01-01 00:00:00' WHERE id = '" +
         older + "'");
  v.exec("UPDATE entries SET updated_at = '2001-01-01 00:00:00' WHERE id = '" + newer + "'");
  EXPECT_EQ(entries()[0]["id"], newer);
  json update = json::parse(create_args("renamed", "new secret", true));
  update["entry"]["id"] = older;
  update["entry"]["tags"] = "";
  EXPECT_EQ(v.ok("update_entry", update.dump()), "null");
  const auto list = entries();
  EXPECT_EQ(list[0]["id"], older);
  EXPECT_EQ(list[0]["title"], "renamed");
  EXPECT_EQ(list[0]["password"], "new secret");
  EXPECT_EQ(list[0]["tags"], "");
  EXPECT_EQ(list[0]["favorite"], true);
  EXPECT_EQ(list[0]["created_at"], "2000-01-01 00:00:00");
  EXPECT_GT(list[0]["updated_at"].get<std::string>(), "2001");

  update["entry"]["id"] = "no-such-id";
  EXPECT_EQ(v.failed("update_entry", update.dump()), "未找到记录: no-such-id");
}

TEST_F(UnlockedVault, ToggleFavoriteAnswersABooleanAndKeepsTheOrder) {
  const std::string a = create("a");
  const std::string b = create("b");
  v.exec("UPDATE entries SET updated_at = '2000-01-01 00:00:00' WHERE id = '" + a + "'");
  EXPECT_EQ(v.ok("toggle_favorite", id_args(a)), "true");
  auto list = entries();
  EXPECT_EQ(list[0]["id"], b);
  EXPECT_EQ(list[1]["favorite"], true);
  EXPECT_EQ(list[1]["updated_at"], "2000-01-01 00:00:00");
  EXPECT_EQ(v.ok("toggle_favorite", id_args(a)), "false");
  EXPECT_EQ(v.failed("toggle_favorite", id_args("nope")), "数据库错误: Query returned no rows");
}

TEST_F(UnlockedVault, DeleteTouchAndCount) {
  const std::string a = create("a");
  create("b");
  EXPECT_EQ(v.ok("get_entry_count"), "2");
  v.exec("UPDATE entries SET last_used_at = '2000-01-01 00:00:00', updated_at = '2000-01-01 00:00:00'");
  EXPECT_EQ(v.ok("touch_entry", id_args(a)), "null");
  EXPECT_GT(v.query("SELECT last_used_at FROM entries WHERE id = '" + a + "'"), "2000-01-01 00:00:00");
  EXPECT_EQ(v.query("SELECT updated_at FROM entries WHERE id = '" + a + "'"), "2000-01-01 00:00:00");
  EXPECT_EQ(v.ok("touch_entry", id_args("nope")), "null");
  EXPECT_EQ(v.ok("delete_entry", id_args(a)), "null");
  EXPECT_EQ(v.ok("delete_entry", id_args(a)), "null");
  EXPECT_EQ(v.ok("get_entry_count"), "1");
  v.ok("lock");
  EXPECT_EQ(v.ok("get_entry_count"), "1");
}

TEST_F(UnlockedVault, UnreadableFieldsAreListedEmpty) {
  create("readable");
  std::array<unsigned char, 32> other_key{};
  const std::string foreign = *encrypt("sealed under another key", other_key);
  v.exec(
      "INSERT INTO entries (id, category, title, username, password, url, notes, tags, favorite, updated_at) "
      "VALUES ('damaged', 'wifi', '" +
      foreign + "', 'not base64', '', 'AAAA', '" + foreign + "', 'clear tags', 1, '2999-01-01 00:00:00')");
  const auto list = entries();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["id"], "damaged");
  for (const char* field : {"title", "username", "password", "url", "notes"}) EXPECT_EQ(list[0][field], "") << field;
  EXPECT_EQ(list[0]["tags"], "clear tags");
  EXPECT_EQ(list[0]["category"], "wifi");
  EXPECT_EQ(list[1]["title"], "readable");
  const std::string exported = json::parse(v.ok("export_data")).get<std::string>();
  EXPECT_EQ(json::parse(exported)[0]["title"], "");
}

// A damaged clear column (bad UTF-8 in id, category, tags or a time) must not
// hide every entry: its row is listed with each bad sequence replaced by
// U+FFFD, the others as they are, and the stored bytes are left alone.
TEST_F(UnlockedVault, ClearColumnsWithBadBytesAreListedRepairedNotRefused) {
  create("good");
  // The damaged row reuses the good row's sealed fields.
  const std::string damaged_columns =
      "CAST(X'6261642dff' AS TEXT), CAST(X'6c6f67696ec3' AS TEXT), title, username, password, url, notes, "
      "CAST(X'e5b7a5ff2c' AS TEXT), 1, CAST(X'323032342dc0af' AS TEXT), CAST(X'32393939eda080' AS TEXT), "
      "CAST(X'80' AS TEXT)";
  v.exec("INSERT INTO entries SELECT " + damaged_columns + " FROM entries");
  const std::string stored = v.query(
      "SELECT hex(id || category || tags || created_at || updated_at || last_used_at) "
      "FROM entries WHERE favorite = 1");
  const std::string r = "\xEF\xBF\xBD";  // U+FFFD
  for (const char* command : {"get_entries", "export_data"}) {
    const std::string text = v.ok(command);
    const json list =
        command == std::string("get_entries") ? json::parse(text) : json::parse(json::parse(text).get<std::string>());
    ASSERT_EQ(list.size(), 2u) << command;
    EXPECT_EQ(list[0]["id"], "bad-" + r) << command;
    EXPECT_EQ(list[0]["category"], "login" + r);
    EXPECT_EQ(list[0]["tags"], "工" + r + ",");
    EXPECT_EQ(list[0]["created_at"], "2024-" + r + r);     // an overlong form: two bad bytes
    EXPECT_EQ(list[0]["updated_at"], "2999" + r + r + r);  // a surrogate: three
    EXPECT_EQ(list[0]["last_used_at"], r);
    EXPECT_EQ(list[0]["title"], "good");  // its sealed fields open as ever
    EXPECT_EQ(list[1]["title"], "good");
    EXPECT_EQ(list[1]["category"], "login");
  }
  EXPECT_EQ(v.query("SELECT hex(id || category || tags || created_at || updated_at || last_used_at) "
                    "FROM entries WHERE favorite = 1"),
            stored);
}

// ---- generator, settings, export, wipe ----------------------------------------------------------

TEST(Generator, ClampsTheLengthAndDrawsFromTheChosenClasses) {
  Vault v;
  auto generate = [&](const std::string& length, bool upper, bool lower, bool numbers, bool symbols) {
    const std::string args = R"({"config":{"length":)" + length + R"(,"uppercase":)" + (upper ? "true" : "false") +
                             R"(,"lowercase":)" + (lower ? "true" : "false") + R"(,"numbers":)" +
                             (numbers ? "true" : "false") + R"(,"symbols":)" + (symbols ? "true" : "false") + "}}";
    return json::parse(v.ok("generate_password", args)).get<std::string>();
  };
  const std::string pool = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789!@#$%^&*()-_=+[]{};:,.<>?";
  ASSERT_EQ(pool.size(), 87u);
  const std::pair<const char*, std::size_t> lengths[] = {
      {"16", 16}, {"0", 4}, {"1", 4}, {"3", 4}, {"4", 4}, {"128", 128}, {"129", 128}, {"18446744073709551615", 128}};
  std::set<char> seen;
  for (const auto& [length, expected] : lengths) {
    const std::string pw = generate(length, true, true, true, true);
    EXPECT_EQ(pw.size(), expected) << length;
    for (char c : pw) {
      EXPECT_NE(pool.find(c), std::string::npos) << c;
      seen.insert(c);
    }
  }
  EXPECT_GT(seen.size(), 40u);  // draws spread over the pool
  const std::string digits = generate("6", false, false, true, false);
  EXPECT_TRUE(std::regex_match(digits, std::regex("[0-9]{6}"))) << digits;
  const std::string symbols = generate("64", false, false, false, true);
  EXPECT_EQ(symbols.find_first_not_of("!@#$%^&*()-_=+[]{};:,.<>?"), std::string::npos) << symbols;
  for (const char* length : {"0", "16", "1000"}) {
    EXPECT_EQ(
        v.failed("generate_password", std::string(R"({"config":{"length":)") + length +
                                          R"(,"uppercase":false,"lowercase":false,"numbers":false,"symbols":false}})"),
        "加密错误: 至少需要选择一种字符类型");
  }
}

TEST(Settings, DefaultsUntilSavedThenExactlyWhatWasSaved) {
  Vault v;
  EXPECT_EQ(v.ok("get_settings"),
            R"({"auto_lock_minutes":5,"clipboard_clear_seconds":30,"password_visible_seconds":30})");
  EXPECT_EQ(v.query("SELECT COUNT(*) FROM settings"), "0");
  const std::string saved[] = {
      R"({"auto_lock_minutes":0,"clipboard_clear_seconds":0,"password_visible_seconds":0})",
      R"({"auto_lock_minutes":4294967295,"clipboard_clear_seconds":1,"password_visible_seconds":2})"};
  for (const auto& s : saved) {
    EXPECT_EQ(v.ok("save_settings", R"({"settings":)" + s + "}"), "null");
    EXPECT_EQ(v.ok("get_settings"), s);
    EXPECT_EQ(v.query("SELECT value FROM settings WHERE key = 'app_settings'"), s);
  }
  // Key order and extra keys on input do not matter.
  EXPECT_EQ(
      v.ok("save_settings",
           R"({"settings":{"password_visible_seconds":9,"x":1,"clipboard_clear_seconds":8,"auto_lock_minutes":7}})"),
      "null");
  EXPECT_EQ(v.ok("get_settings"),
            R"({"auto_lock_minutes":7,"clipboard_clear_seconds":8,"password_visible_seconds":9})");

  v.exec(R"(UPDATE settings SET value = '{"auto_lock_minutes":1,"clipboard_clear_seconds":2}')");
  const std::string broken = v.failed("get_settings");
  EXPECT_TRUE(broken.starts_with("序列化错误: ")) << broken;
  EXPECT_NE(broken.find("password_visible_seconds"), std::string::npos) << broken;
  EXPECT_TRUE(v.failed("get_settings").starts_with("序列化错误: "));  // until replaced
  v.ok("save_settings", R"({"settings":)" + saved[0] + "}");
  EXPECT_EQ(v.ok("get_settings"), saved[0]);
}

TEST_F(UnlockedVault, ExportIsPrettyJsonTextOfTheListing) {
  EXPECT_EQ(v.ok("export_data"), R"("[]")");
  create("第一");
  create("second");
  const std::string text = json::parse(v.ok("export_data")).get<std::string>();
  EXPECT_TRUE(text.starts_with("[\n  {\n    \"id\": \"")) << text.substr(0, 40);
  EXPECT_TRUE(text.ends_with("\n  }\n]")) << text;
  EXPECT_NE(text.find("\"title\": \"第一\""), std::string::npos);  // UTF-8, not \u escapes
  EXPECT_NE(text.find("    \"favorite\": false,\n"), std::string::npos);
  EXPECT_EQ(json::parse(text), entries());
  v.ok("lock");
  EXPECT_EQ(v.failed("export_data"), "应用已锁定");
}

TEST_F(UnlockedVault, WipeLocksAndReturnsToFirstStart) {
  create("a");
  v.ok("save_settings",
       R"({"settings":{"auto_lock_minutes":0,"clipboard_clear_seconds":0,"password_visible_seconds":0}})");
  EXPECT_EQ(v.ok("wipe_all_data"), "null");
  EXPECT_EQ(v.ok("is_unlocked"), "false");
  EXPECT_EQ(v.failed("get_entries"), "应用已锁定");
  EXPECT_EQ(v.ok("check_has_master_password"), "false");
  EXPECT_EQ(v.ok("get_entry_count"), "0");
  EXPECT_EQ(v.ok("get_settings"),
            R"({"auto_lock_minutes":5,"clipboard_clear_seconds":30,"password_visible_seconds":30})");
  EXPECT_EQ(v.ok("wipe_all_data"), "null");  // also while locked
  EXPECT_EQ(v.ok("setup_master_password", R"({"password":"fresh start"})"), "null");
  EXPECT_EQ(v.ok("get_entries"), "[]");
}

// A write sealed under a data key that a wipe has since destroyed must not
// land: it would list with empty secrets under the next key, for good. The
// wipe (and a new setup) are made to fall between the command's copy of the
// key and its write.
TEST(WipeRules, AWriteSealedBeforeAWipeNeverLands) {
  for (const bool update : {false, true}) {
    Vault v;
    ASSERT_EQ(v.ok("setup_master_password", kPassword), "null");
    const std::string id = json::parse(v.ok("create_entry", create_args("before")))["id"];
    bool wiped = false;
    v.state().vault().set_after_copy_hook_for_tests([&] {
      if (std::exchange(wiped, true)) return;
      EXPECT_EQ(v.ok("wipe_all_data"), "null");
      EXPECT_EQ(v.ok("setup_master_password", kPassword), "null");                       // a new vault, a new data key
      if (update) v.exec("INSERT INTO entries (id, title) VALUES ('" + id + "', 'x')");  // the id taken again
    });
    json args = json::parse(create_args("sealed under the wiped key"));
    args["entry"]["id"] = id;
    EXPECT_EQ(v.failed(update ? "update_entry" : "create_entry", args.dump()), "应用已锁定") << update;
    ASSERT_TRUE(wiped);
    EXPECT_EQ(v.ok("get_entry_count"), update ? "1" : "0") << update;
    EXPECT_EQ(v.query("SELECT title FROM entries"), update ? "x" : "") << update;
    // The vault goes on working with its new key.
    v.ok("create_entry", create_args("after"));
    const auto list = json::parse(v.ok("get_entries"));
    EXPECT_TRUE(std::any_of(list.begin(), list.end(), [](const json& e) { return e["title"] == "after"; }));
  }
}

// The same for a listing and an import: a wipe, a new setup and a new entry
// fall between the command's copy of the key and its read of the table. A
// listing opened with the wiped key would answer every field empty; an import
// would seal its rows under it, and its preview would count against fields it
// cannot open.
TEST(WipeRules, NothingIsReadOrWrittenWithAKeyWipedMeanwhile) {
  const std::string csv = json{
      {"content", "name,url,username,password\nA,https://a.example,u,1\n"},
      {"format", "auto"},
      {"dry_run", false}}.dump();
  json preview = json::parse(csv);
  preview["dry_run"] = true;  // counted against the table of another key, every field empty
  const std::pair<const char*, std::string> commands[] = {
      {"get_entries", "{}"}, {"export_data", "{}"}, {"import_entries", csv}, {"import_entries", preview.dump()}};
  for (const auto& [command, args] : commands) {
    Vault v;
    ASSERT_EQ(v.ok("setup_master_password", kPassword), "null");
    bool wiped = false;
    v.state().vault().set_after_copy_hook_for_tests([&] {
      if (std::exchange(wiped, true)) return;
      EXPECT_EQ(v.ok("wipe_all_data"), "null");
      EXPECT_EQ(v.ok("setup_master_password", kPassword), "null");
      v.ok("create_entry", create_args("sealed under the new key"));
    });
    EXPECT_EQ(v.failed(command, args), "应用已锁定") << command << " " << args;
    ASSERT_TRUE(wiped) << command;
    EXPECT_EQ(v.query("SELECT COUNT(*) FROM entries"), "1") << command;
    EXPECT_EQ(json::parse(v.ok("get_entries"))[0]["title"], "sealed under the new key") << command;
  }
}

}  // namespace
}  // namespace arkvale
