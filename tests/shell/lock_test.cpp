// Locks as the shell carries them out: the page's own lock and wipe, the shell's
// locks (session, sleep, a page that died), the page's restart that follows
// every one, and the few values the page keeps across it.
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "arkvale/app_state.hpp"
#include "arkvale/commands.hpp"
#include "bridge.hpp"
#include "fake_platform.hpp"
#include "lock_flow.hpp"
#include "view_state.hpp"
#include "worker_pool.hpp"

namespace arkvale::shell {
namespace {

constexpr const char* kMaster = "master-密码-1";
constexpr const char* kKept =
    R"({"category":"wifi","searchQuery":" 家 ","settings":{"auto_lock_minutes":2,"clipboard_clear_seconds":9,"password_visible_seconds":4},"showSettings":true})";

TEST(ViewStateSlot, KeepsTheFourValuesCheckedAndHandsThemOverOnce) {
  ViewStateSlot slot;
  EXPECT_EQ(slot.take().view(), "null");
  // other keys are dropped, the rest comes back in a fixed form
  ASSERT_TRUE(slot.keep(R"({"showSettings":true,"searchQuery":" 家 ","category":"wifi","entries":[{"password":"x"}],
                            "settings":{"password_visible_seconds":4,"auto_lock_minutes":2,"clipboard_clear_seconds":9}})"));
  EXPECT_EQ(slot.take().view(), kKept);
  EXPECT_EQ(slot.take().view(), "null");
}

TEST(ViewStateSlot, RefusesAnythingElseAndKeepsWhatItHad) {
  ViewStateSlot slot;
  ASSERT_TRUE(slot.keep(kKept));
  const std::string long_search(1025, 'a');
  const std::string cases[] = {
      "",
      "[]",
      "not json",
      R"({"category":"wifi","searchQuery":"","showSettings":true})",  // no settings
      R"({"category":"secrets","searchQuery":"","showSettings":false,"settings":{"auto_lock_minutes":1,"clipboard_clear_seconds":1,"password_visible_seconds":1}})",
      R"({"category":"all","searchQuery":7,"showSettings":false,"settings":{"auto_lock_minutes":1,"clipboard_clear_seconds":1,"password_visible_seconds":1}})",
      R"({"category":"all","searchQuery":"","showSettings":"yes","settings":{"auto_lock_minutes":1,"clipboard_clear_seconds":1,"password_visible_seconds":1}})",
      R"({"category":"all","searchQuery":"","showSettings":false,"settings":{"auto_lock_minutes":-1,"clipboard_clear_seconds":1,"password_visible_seconds":1}})",
      R"({"category":"all","searchQuery":")" + long_search +
          R"(","showSettings":false,"settings":{"auto_lock_minutes":1,"clipboard_clear_seconds":1,"password_visible_seconds":1}})",
  };
  for (const std::string& args : cases) {
    const Status kept = slot.keep(args);
    ASSERT_FALSE(kept) << args;
    EXPECT_EQ(kept.error().message().rfind("无效参数 ", 0), 0u) << kept.error().message();
  }
  EXPECT_EQ(slot.take().view(), kKept);
}

// A question of the page stops its timers while it waits: it may wait as long
// as the shortest of them under the settings kept last.
TEST(ViewStateSlot, AQuestionWaitsNoLongerThanThePagesShortestTimer) {
  using std::chrono::seconds;
  const auto kept = [](std::uint32_t lock_minutes, std::uint32_t clipboard_seconds, std::uint32_t visible_seconds) {
    return R"({"category":"all","searchQuery":"","showSettings":false,"settings":{"auto_lock_minutes":)" +
           std::to_string(lock_minutes) + R"(,"clipboard_clear_seconds":)" + std::to_string(clipboard_seconds) +
           R"(,"password_visible_seconds":)" + std::to_string(visible_seconds) + "}}";
  };
  const struct {
    std::string settings;
    seconds limit;
  } cases[] = {
      {kept(5, 30, 30), seconds(30)},    // the page's initial settings
      {kept(5, 12, 30), seconds(12)},    // the clipboard's
      {kept(5, 300, 45), seconds(45)},   // the shown password's
      {kept(1, 300, 300), seconds(60)},  // the inactivity lock's
      {kept(0, 0, 20), seconds(20)},     // a timer at zero is off
      {kept(0, 0, 0), seconds(30)},      // none on at all: as the initial settings
      {kept(5, 2, 30), seconds(5)},      // never shorter than the shortest time offered
      // nor longer than the longest: the core keeps any number, and 2^30
      // minutes in seconds, cut to 32 bits, would be 0
      {kept(1u << 30, 0, 0), seconds(7200)},
      {kept(4294967295u, 4294967295u, 4294967295u), seconds(7200)},
  };
  for (const auto& [settings, limit] : cases) {
    ViewStateSlot slot;
    EXPECT_EQ(slot.question_limit(), seconds(30)) << "before anything is kept";
    ASSERT_TRUE(slot.keep(settings)) << settings;
    EXPECT_EQ(slot.question_limit(), limit) << settings;
    // the settings stay in force after the new page took them, and go with a wipe
    (void)slot.take();
    EXPECT_EQ(slot.question_limit(), limit) << settings;
    EXPECT_FALSE(slot.keep("[]"));
    EXPECT_EQ(slot.question_limit(), limit) << "a refused keep changes nothing";
    slot.clear();
    EXPECT_EQ(slot.question_limit(), seconds(30)) << settings;
  }
}

class TempVault {
 public:
  TempVault() {
    std::string pattern = (std::filesystem::temp_directory_path() / "arkvale-shell-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    dir_ = pattern;
    // Real Argon2 costs: an unlock takes long enough for a lock to overtake it.
    auto opened = open_app_state(dir_ / "passwords.db");
    if (!opened) throw std::runtime_error(opened.error().message());
    state_ = std::move(opened).value();
  }
  ~TempVault() {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  AppState& state() { return *state_; }
  const std::filesystem::path& dir() const { return dir_; }

 private:
  std::filesystem::path dir_;
  std::unique_ptr<AppState> state_;
};

struct Answer {
  bool done = false;
  bool ok = false;
  std::string text;
};

class LockFlowTest : public ::testing::Test {
 protected:
  LockFlowTest() {
    fake::reset();
    EXPECT_EQ(dispatch(vault.state(), "setup_master_password", std::string(R"({"password":")") + kMaster + "\"}").text,
              "null");
    bridge.attach_state(vault.state());
  }

  // The page calls `command`; the answer lands in the returned slot once the main loop ran it.
  std::shared_ptr<Answer> call(const std::string& command, std::string_view args = "{}") {
    auto answer = std::make_shared<Answer>();
    bridge.handle(PageRequest{command, SecretText(args)}, [answer](bool ok, std::string_view text) {
      *answer = {true, ok, std::string(text)};
    });
    return answer;
  }
  std::shared_ptr<Answer> answered(const std::string& command, std::string_view args = "{}") {
    auto answer = call(command, args);
    EXPECT_TRUE(fake::pump_until([&] { return answer->done; })) << command;
    return answer;
  }
  bool unlocked() { return dispatch(vault.state(), "is_unlocked", "{}").text == "true"; }
  bool page_loaded() {
    const auto& events = fake::log().page;
    return !events.empty() && events.back() == "load_page";
  }
  std::vector<std::string> page_events() { return fake::log().page; }

  TempVault vault;
  Platform platform;
  WorkerPool pool{2};
  Bridge bridge{platform, pool};
  LockFlow locking{platform, bridge};
};

TEST_F(LockFlowTest, ThePagesOwnLockEndsItsProcessOnceThePageHasTheAnswer) {
  const auto lock = answered("lock");
  EXPECT_TRUE(lock->ok);
  EXPECT_EQ(lock->text, "null");
  EXPECT_FALSE(unlocked());
  // the page has not said yet that its code has the answer: it lives on
  fake::pump_until([] { return false; }, std::chrono::milliseconds(50));
  EXPECT_TRUE(page_events().empty());

  EXPECT_TRUE(answered("lock_answer_received")->ok);
  ASSERT_TRUE(fake::pump_until([&] { return page_loaded(); }));
  EXPECT_EQ(page_events(), (std::vector<std::string>{"end_page", "load_page"}));
  EXPECT_FALSE(unlocked());
}

TEST_F(LockFlowTest, APageThatNeverTakesTheAnswerEndsAfterTheWait) {
  answered("lock");
  ASSERT_TRUE(fake::pump_until([&] { return page_loaded(); }, std::chrono::seconds(10), LockFlow::kAnswerWait));
  EXPECT_EQ(page_events(), (std::vector<std::string>{"end_page", "load_page"}));
  // a late note from the new page changes nothing
  answered("lock_answer_received");
  fake::pump_until([] { return false; }, std::chrono::milliseconds(50));
  EXPECT_EQ(page_events().size(), 2u);
}

TEST_F(LockFlowTest, TheShellsOwnLockEndsThePageAtOnceAndLoadsItOnlyOnceTheVaultIsLocked) {
  answered("unlock", std::string(R"({"password":")") + kMaster + "\"}");
  ASSERT_TRUE(unlocked());
  bool locked_when_loaded = false;
  locking.lock();
  EXPECT_EQ(page_events(), (std::vector<std::string>{"end_page"}));
  ASSERT_TRUE(fake::pump_until([&] {
    if (!page_loaded()) return false;
    locked_when_loaded = !unlocked();
    return true;
  }));
  EXPECT_TRUE(locked_when_loaded);
}

// The new page asks at once whether a master password is set; the answer is
// worked out as the page starts over and given within the call.
TEST_F(LockFlowTest, TheNewPageHasItsStartUpAnswerWithinTheCall) {
  locking.lock();
  ASSERT_TRUE(fake::pump_until([&] { return page_loaded(); }));
  fake::drain(pool, platform, 2);
  const auto answer = call("check_has_master_password");
  EXPECT_TRUE(answer->done);
  EXPECT_EQ(answer->text, "true");
}

TEST_F(LockFlowTest, LocksThatComeTogetherStartThePageOverOnce) {
  locking.lock();  // the session locks...
  locking.lock();  // ...as the machine goes to sleep
  ASSERT_TRUE(fake::pump_until([&] { return page_loaded(); }));
  fake::pump_until([] { return false; }, std::chrono::milliseconds(50));
  EXPECT_EQ(page_events(), (std::vector<std::string>{"end_page", "load_page"}));
  locking.lock();  // a later one ends the new page again
  ASSERT_TRUE(fake::pump_until([&] { return page_events().size() == 4; }));
}

TEST_F(LockFlowTest, AnUnlockOfTheOldPageThatEndsAfterTheLockIsUndone) {
  answered("lock");
  answered("lock_answer_received");
  ASSERT_TRUE(fake::pump_until([&] { return page_loaded(); }));
  // the old page's unlock is still deriving its key when the session locks
  auto unlock = call("unlock", std::string(R"({"password":")") + kMaster + "\"}");
  locking.lock();
  ASSERT_TRUE(fake::pump_until([&] { return unlock->done && page_events().size() == 4; }));
  EXPECT_FALSE(unlock->ok);
  EXPECT_EQ(unlock->text, "应用已锁定");
  EXPECT_FALSE(unlocked());
}

TEST_F(LockFlowTest, AnAnswerThatComesAfterThePageStartedOverIsWithheld) {
  constexpr const char* kSecret = "entry-secret-7Qd";
  ASSERT_EQ(dispatch(vault.state(), "create_entry",
                     std::string(R"({"entry":{"category":"login","title":"t","username":"u","password":")") + kSecret +
                         R"(","url":"","notes":"","tags":"","favorite":false}})")
                .status,
            DispatchOutcome::Status::Ok);
  const std::filesystem::path file = vault.dir() / "passwords.csv";
  std::ofstream(file) << "name,url,username,password,note\nsite,https://example.com,li," << kSecret << ",\n";
  // [command, args]: the core's answer, and a file service's answer after its dialog
  const std::pair<const char*, const char*> cases[] = {{"get_entries", "{}"}, {"import_file_pick", "{}"}};
  for (const auto& [command, args] : cases) {
    fake::pump();
    fake::log().choose = file;
    auto answer = call(command, args);
    // The answer is on its way to the main thread when the session locks.
    ASSERT_TRUE(fake::pump_until([] { return fake::waiting() > 0; })) << command;
    locking.lock();
    ASSERT_TRUE(fake::pump_until([&] { return answer->done && page_loaded(); })) << command;
    EXPECT_FALSE(answer->ok) << command;
    EXPECT_EQ(answer->text, "应用已锁定") << command;
    ASSERT_TRUE(answered("unlock", std::string(R"({"password":")") + kMaster + "\"}")->ok);
    // The new page gets its answers.
    const auto again = answered(command, args);
    EXPECT_TRUE(again->ok) << command;
    EXPECT_NE(again->text.find(kSecret), std::string::npos) << command;
  }
}

TEST_F(LockFlowTest, TheKeptViewSurvivesALockButNotAWipe) {
  ASSERT_TRUE(answered("view_state_keep", kKept)->ok);
  answered("lock");
  answered("lock_answer_received");
  ASSERT_TRUE(fake::pump_until([&] { return page_loaded(); }));
  const auto taken = answered("view_state_take");
  EXPECT_EQ(taken->text, kKept);
  EXPECT_EQ(answered("view_state_take")->text, "null");

  ASSERT_TRUE(answered("view_state_keep", kKept)->ok);
  fake::log().page.clear();
  const auto wipe = answered("wipe_all_data");
  EXPECT_TRUE(wipe->ok);
  answered("lock_answer_received");
  ASSERT_TRUE(fake::pump_until([&] { return page_loaded(); }));
  EXPECT_EQ(answered("view_state_take")->text, "null");
  EXPECT_EQ(answered("check_has_master_password")->text, "false");
}

TEST_F(LockFlowTest, NoOtherCommandRestartsThePage) {
  for (const char* command : {"is_unlocked", "get_entries", "check_has_master_password", "unknown_command"}) {
    answered(command);
  }
  answered("view_state_keep", "{}");
  fake::pump_until([] { return false; }, std::chrono::milliseconds(50), LockFlow::kAnswerWait);
  EXPECT_TRUE(page_events().empty());
}

}  // namespace
}  // namespace arkvale::shell
