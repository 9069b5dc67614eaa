// The known-answer vault: a passwords.db written once, through the commands and
// with the app's real Argon2id costs, by tests/fixtures/known-answer/generate.cpp
// (its head says how to remake it). Today's code must unlock it and read back
// exactly what was stored: a change to the key hierarchy, the sealing, the
// schema, the listing or the settings text fails here, not in a user's vault.
#include <gtest/gtest.h>

#include <filesystem>

#include "arkvale/app_state.hpp"
#include "arkvale/commands.hpp"
#include "test_support.hpp"

namespace arkvale {
namespace {

using testing::TempDir;

constexpr const char* kMasterPassword = R"({"password":"已知答案 vault 2024!"})";

// Newest updated_at first; two entries of each category, one favourite made
// by create_entry and one by toggle_favorite.
constexpr const char* kEntries =
    "["
    R"({"id":"0a6f7c1e-0010-4b2d-9c3e-5f60718293a4","category":"license","title":"WinRAR","username":"张伟","password":"RAR-KEY-0001","url":"","notes":"tab\there","tags":"","favorite":false,"created_at":"2024-01-10 08:00:00","updated_at":"2024-02-10 09:30:09","last_used_at":"2024-03-10 21:15:00"},)"
    R"({"id":"0a6f7c1e-0009-4b2d-9c3e-5f60718293a4","category":"license","title":"JetBrains 全家桶","username":"zhang.wei@example.com","password":"ABCD-EFGH-IJKL-MNOP","url":"https://account.jetbrains.com","notes":"个人许可证","tags":"软件,开发","favorite":false,"created_at":"2024-01-09 08:00:00","updated_at":"2024-02-09 09:30:08","last_used_at":"2024-03-09 21:15:00"},)"
    R"({"id":"0a6f7c1e-0008-4b2d-9c3e-5f60718293a4","category":"note","title":"","username":"","password":"","url":"","notes":"","tags":"","favorite":false,"created_at":"2024-01-08 08:00:00","updated_at":"2024-02-08 09:30:07","last_used_at":"2024-03-08 21:15:00"},)"
    R"({"id":"0a6f7c1e-0007-4b2d-9c3e-5f60718293a4","category":"note","title":"护照号码","username":"","password":"","url":"","notes":"E12345678，2031 年到期","tags":"证件","favorite":false,"created_at":"2024-01-07 08:00:00","updated_at":"2024-02-07 09:30:06","last_used_at":"2024-03-07 21:15:00"},)"
    R"({"id":"0a6f7c1e-0006-4b2d-9c3e-5f60718293a4","category":"wifi","title":"Office","username":"Office-Guest","password":"guest2024","url":"","notes":"","tags":"","favorite":false,"created_at":"2024-01-06 08:00:00","updated_at":"2024-02-06 09:30:05","last_used_at":"2024-03-06 21:15:00"},)"
    R"({"id":"0a6f7c1e-0005-4b2d-9c3e-5f60718293a4","category":"wifi","title":"家里 Wi-Fi","username":"HomeNet-5G","password":"长城长城长城","url":"","notes":"路由器在书房","tags":"家","favorite":true,"created_at":"2024-01-05 08:00:00","updated_at":"2024-02-05 09:30:04","last_used_at":"2024-03-05 21:15:00"},)"
    R"({"id":"0a6f7c1e-0004-4b2d-9c3e-5f60718293a4","category":"card","title":"Visa 🔐","username":"ZHANG WEI","password":"4111111111111111","url":"","notes":"","tags":"travel","favorite":false,"created_at":"2024-01-04 08:00:00","updated_at":"2024-02-04 09:30:03","last_used_at":"2024-03-04 21:15:00"},)"
    R"({"id":"0a6f7c1e-0003-4b2d-9c3e-5f60718293a4","category":"card","title":"招商银行 信用卡","username":"张伟","password":"6225 8801 2345 6789","url":"","notes":"有效期 12/29，CVV 在背面","tags":"银行","favorite":false,"created_at":"2024-01-03 08:00:00","updated_at":"2024-02-03 09:30:02","last_used_at":"2024-03-03 21:15:00"},)"
    R"({"id":"0a6f7c1e-0002-4b2d-9c3e-5f60718293a4","category":"login","title":"Example \"forum\"","username":"user\\name","password":"p@ss word","url":"https://forum.example.org","notes":"line one\nline two","tags":"","favorite":false,"created_at":"2024-01-02 08:00:00","updated_at":"2024-02-02 09:30:01","last_used_at":"2024-03-02 21:15:00"},)"
    R"({"id":"0a6f7c1e-0001-4b2d-9c3e-5f60718293a4","category":"login","title":"邮箱","username":"zhang.wei@example.com","password":"Zq7!pL2#xR9@mK4$","url":"https://mail.example.com/login","notes":"备用邮箱绑定手机","tags":"工作,邮件","favorite":true,"created_at":"2024-01-01 08:00:00","updated_at":"2024-02-01 09:30:00","last_used_at":"2024-03-01 21:15:00"})"
    "]";

constexpr const char* kSettings =
    R"({"auto_lock_minutes":15,"clipboard_clear_seconds":45,"password_visible_seconds":10})";

class KnownAnswerVault : public ::testing::Test {
 protected:
  void SetUp() override {
    // A copy: opening the vault adds its log files and may write, the committed file stays as it is.
    std::filesystem::copy_file(std::filesystem::path(ARKVALE_FIXTURES_DIR) / "known-answer" / "passwords.db", file_);
    auto opened = open_app_state(file_);  // the app's own Argon2id costs
    ASSERT_TRUE(opened) << opened.error().message();
    state_ = std::move(opened).value();
  }
  DispatchOutcome call(std::string_view command, std::string_view args = "{}") {
    return dispatch(*state_, command, args);
  }

  TempDir dir_;
  std::filesystem::path file_ = dir_.path() / "passwords.db";
  std::unique_ptr<AppState> state_;
};

TEST_F(KnownAnswerVault, UnlocksAndReadsExactlyWhatWasStored) {
  EXPECT_EQ(call("check_has_master_password").text, "true");
  EXPECT_EQ(call("is_unlocked").text, "false");
  EXPECT_EQ(call("get_entries").text, "应用已锁定");
  EXPECT_EQ(call("get_entry_count").text, "10");
  EXPECT_EQ(call("get_settings").text, kSettings);  // stored in clear, readable while locked

  EXPECT_EQ(call("unlock", R"({"password":"已知答案 vault 2024"})").text, "主密码错误");
  const auto unlocked = call("unlock", kMasterPassword);
  ASSERT_EQ(unlocked.status, DispatchOutcome::Status::Ok) << unlocked.text;
  const auto listed = call("get_entries");
  ASSERT_EQ(listed.status, DispatchOutcome::Status::Ok) << listed.text;
  EXPECT_EQ(listed.text, kEntries);
  EXPECT_EQ(call("get_settings").text, kSettings);
  EXPECT_EQ(call("get_entry_count").text, "10");

  // Written with the app's own Argon2id costs, which the key-encryption key must use.
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open_v2(file_.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  const std::unique_ptr<sqlite3, decltype(&sqlite3_close)> db(raw, &sqlite3_close);
  sqlite3_stmt* st = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(raw, "SELECT verifier FROM master_key", -1, &st, nullptr), SQLITE_OK);
  const std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> stmt(st, &sqlite3_finalize);
  ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
  EXPECT_TRUE(std::string_view(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)))
                  .starts_with("$argon2id$v=19$m=19456,t=2,p=1$"));

  // The export is the same listing, pretty-printed.
  const auto exported = call("export_data");
  ASSERT_EQ(exported.status, DispatchOutcome::Status::Ok);
  const std::string text = nlohmann::json::parse(exported.text).get<std::string>();
  EXPECT_TRUE(text.starts_with("[\n  {\n    \"id\": \"0a6f7c1e-0010-4b2d-9c3e-5f60718293a4\",\n")) << text;
  EXPECT_EQ(nlohmann::json::parse(text), nlohmann::json::parse(kEntries));
}

}  // namespace
}  // namespace arkvale
