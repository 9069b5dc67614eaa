// The bridge between the page and the core, over the fake backend: what reaches
// a service or the core, and what is refused before anything reads it.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "arkvale/app_state.hpp"
#include "bridge.hpp"
#include "fake_platform.hpp"
#include "worker_pool.hpp"

namespace arkvale::shell {
namespace {

struct Answer {
  bool ok;
  std::string text;
  friend bool operator==(const Answer&, const Answer&) = default;
  friend std::ostream& operator<<(std::ostream& out, const Answer& a) {
    return out << (a.ok ? "ok " : "refused ") << a.text.substr(0, 200);
  }
};

// A bridge over the fake backend and a vault in a temporary folder.
class BridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake::reset();
    std::string pattern = (std::filesystem::temp_directory_path() / "arkvale-shell-test-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    auto state = open_app_state(dir_ / "passwords.db");
    ASSERT_TRUE(state) << state.error().message();
    state_ = std::move(state).value();
    bridge_.attach_state(*state_);
  }
  void TearDown() override {
    fake::pump();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  // Sends one request and waits for its answer, running what the workers post.
  Answer call(std::string command, std::string args) { return call_on(bridge_, std::move(command), std::move(args)); }
  static Answer call_on(Bridge& bridge, std::string command, std::string args) {
    std::optional<Answer> answer;
    bridge.handle(PageRequest{std::move(command), SecretText(std::move(args))},
                  [&answer](bool ok, std::string_view text) {
                    answer = Answer{ok, std::string(text)};
                  });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!answer && std::chrono::steady_clock::now() < deadline) {
      if (fake::pump() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(answer.has_value()) << "no answer";
    return answer.value_or(Answer{false, "<no answer>"});
  }

  std::filesystem::path dir_;
  std::unique_ptr<AppState> state_;
  Platform platform_;
  WorkerPool pool_{1};
  Bridge bridge_{platform_, pool_};
};

// {"text":"x","deep":[[...]]} with the whole text nested `depth` levels deep.
std::string nested_args(std::size_t depth) {
  const std::size_t arrays = depth - 1;
  return R"({"text":"x","deep":)" + std::string(arrays, '[') + std::string(arrays, ']') + "}";
}

TEST_F(BridgeTest, RefusesArgumentTextsTooDeepOrTooLargeBeforeReadingThem) {
  const Answer null{true, "null"};
  const auto refused = [](const char* command) {
    return Answer{false, std::string("无效参数 args（命令 ") + command + "）"};
  };
  struct Case {
    const char* what;
    const char* command;
    std::string args;
    Answer expected;
  };
  const Case cases[] = {
      {"64 levels, the most the page may send", "clipboard_write_text", nested_args(64), null},
      {"65 levels", "clipboard_write_text", nested_args(65), refused("clipboard_write_text")},
      // Deep enough that walking it recursively overflowed the main thread's stack.
      {"100,000 levels", "clipboard_write_text", nested_args(100'000), refused("clipboard_write_text")},
      {"a core command: 64 levels", "lock", nested_args(64), null},
      {"a core command: 65 levels", "lock", nested_args(65), refused("lock")},
      {"brackets inside a string are text", "clipboard_write_text",
       R"({"text":"x","note":")" + std::string(1000, '[') + R"(\"{"})", null},
      {"more than 64 MiB", "clipboard_write_text", R"({"text":")" + std::string(64 * 1024 * 1024, 'a') + R"("})",
       refused("clipboard_write_text")},
  };
  for (const Case& c : cases) {
    fake::reset();
    EXPECT_EQ(call(c.command, c.args), c.expected) << c.what;
    if (!c.expected.ok) {
      EXPECT_TRUE(fake::log().clipboard.empty()) << c.what;
    }
  }
}

// Names are compared byte for byte: a NUL inside one must not end it early.
TEST_F(BridgeTest, RefusesANameWithANulByte) {
  using namespace std::string_literals;
  for (const std::string& name : {"is_unlocked\0x"s, "lock\0"s, "\0"s, "open_url\0x"s, "clipboard_write_text\0"s}) {
    EXPECT_EQ(call(name, R"({"url":"https://example.com/","text":"nul"})"), (Answer{false, "无效的请求"}))
        << testing::PrintToString(name);
  }
  EXPECT_TRUE(fake::log().opened.empty());
  EXPECT_TRUE(fake::log().clipboard.empty());
}

// The vault opens on a worker while the window and the page start. What the
// page asks of the core (or of a file service) before that waits and is
// answered, in the order asked, once the vault is there; the other shell
// services answer at once.
TEST_F(BridgeTest, RequestsBeforeTheVaultIsOpenWaitForItInOrder) {
  Bridge starting{platform_, pool_};
  std::vector<Answer> answers;
  const auto send = [&](std::string command, std::string args) {
    starting.handle(PageRequest{std::move(command), SecretText(std::move(args))},
                    [&answers](bool ok, std::string_view text) {
                      answers.push_back({ok, std::string(text)});
                    });
  };
  send("check_has_master_password", "{}");
  send("setup_master_password", R"({"password":"secret1"})");
  send("backup_vault", "{}");
  send("clipboard_write_text", R"({"text":"now"})");
  send("check_has_master_password", "{}");
  const auto pump_for = [](std::chrono::milliseconds span, const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + span;
    while (!done() && std::chrono::steady_clock::now() < deadline) {
      if (fake::pump() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  };
  pump_for(std::chrono::milliseconds(200), [] { return false; });
  ASSERT_EQ(answers, (std::vector<Answer>{{true, "null"}}));  // the clipboard only
  EXPECT_TRUE(fake::log().dialogs.empty());

  starting.attach_state(*state_);
  pump_for(std::chrono::seconds(20), [&] { return answers.size() == 5; });
  // The dialog (cancelled: null) answers on the main thread, the core on the
  // worker: between those two the order may differ, never among the core's.
  std::vector<Answer> core;
  for (const Answer& a : answers) {
    if (a.text != "null") core.push_back(a);
  }
  EXPECT_EQ(core, (std::vector<Answer>{{true, "false"}, {true, "true"}}));
  EXPECT_EQ(answers.size(), 5U);
  EXPECT_EQ(fake::log().dialogs, (std::vector<std::string>{"备份保险库"}));
}

// Asks check_has_master_password; `at_once` when the answer came within the
// call, before anything ran on the main thread.
struct Asked {
  Answer answer;
  bool at_once;
};
Asked ask_has_master_password(Bridge& bridge) {
  auto answer = std::make_shared<std::optional<Answer>>();
  bridge.handle(PageRequest{"check_has_master_password", SecretText(std::string("{}"))},
                [answer](bool ok, std::string_view text) {
                  *answer = Answer{ok, std::string(text)};
                });
  const bool at_once = answer->has_value();
  EXPECT_TRUE(fake::pump_until([&] { return answer->has_value(); }, std::chrono::seconds(20)));
  return {answer->value_or(Answer{false, "<no answer>"}), at_once};
}

// The page's start-up question whether a master password is set is worked out
// ahead, so that the page has the answer in the task that asks (its first frame
// then shows the setup or unlock screen, not the loading screen); but only
// while nothing has reached the core since, and only once.
TEST_F(BridgeTest, TheStartUpQuestionIsAnsweredWithinTheCallWhileNothingReachedTheCoreSince) {
  const std::string setup = R"({"password":"secret1"})";
  struct Case {
    const char* what;
    std::function<void(Bridge&)> before;  // after the vault is open and what follows from it has run
    Asked expected;
  };
  const Case cases[] = {
      {"the vault just opened", [](Bridge&) {}, {{true, "false"}, true}},
      {"asked before", [](Bridge& b) { ask_has_master_password(b); }, {{true, "false"}, false}},
      {"a command reached the core",
       [&](Bridge& b) { call_on(b, "setup_master_password", setup); },
       {{true, "true"}, false}},
      {"a shell service ran",
       [](Bridge& b) { call_on(b, "clipboard_write_text", R"({"text":"x"})"); },
       {{true, "false"}, true}},
      // a restore from a backup, for one, sets a master password
      {"a file service ran (its dialog cancelled)",
       [](Bridge& b) { call_on(b, "backup_vault", "{}"); },
       {{true, "false"}, false}},
      {"the page started over after a lock",
       [&](Bridge& b) {
         call_on(b, "setup_master_password", setup);
         bool locked = false;
         b.lock_core([&] {
           locked = true;
           b.prepare_startup_answer();
         });
         ASSERT_TRUE(fake::pump_until([&] { return locked; }));
         fake::drain(pool_, platform_, 1);
       },
       {{true, "true"}, true}},
  };
  int n = 0;
  for (const Case& c : cases) {
    fake::reset();
    auto opened = open_app_state(dir_ / ("case-" + std::to_string(++n) + ".db"));
    ASSERT_TRUE(opened) << opened.error().message();
    std::unique_ptr<AppState> state = std::move(opened).value();
    Bridge bridge{platform_, pool_};
    bridge.attach_state(*state);
    fake::drain(pool_, platform_, 1);
    c.before(bridge);
    const Asked asked = ask_has_master_password(bridge);
    EXPECT_EQ(asked.answer, c.expected.answer) << c.what;
    EXPECT_EQ(asked.at_once, c.expected.at_once) << c.what;
    fake::drain(pool_, platform_, 1);  // nothing of this bridge left to run
  }
}

// A job that reaches the core and still runs as the page starts over may yet
// change the answer: none is worked out ahead then, and the new page's question
// goes to the core like any other.
TEST_F(BridgeTest, NoStartUpAnswerIsWorkedOutAheadWhileAJobThatReachesTheCoreRuns) {
  WorkerPool two{2};
  auto opened = open_app_state(dir_ / "overlap.db");
  ASSERT_TRUE(opened) << opened.error().message();
  std::unique_ptr<AppState> state = std::move(opened).value();
  Bridge bridge{platform_, two};
  bridge.attach_state(*state);
  fake::drain(two, platform_, 2);
  // The first setup's key derivation runs on one worker...
  std::optional<Answer> set;
  bridge.handle(PageRequest{"setup_master_password", SecretText(std::string(R"({"password":"secret1"})"))},
                [&set](bool ok, std::string_view text) {
                  set = Answer{ok, std::string(text)};
                });
  // ...while the page starts over, its lock on the other.
  bool locked = false;
  bridge.lock_core([&] {
    locked = true;
    bridge.prepare_startup_answer();
  });
  ASSERT_TRUE(fake::pump_until([&] { return locked; }));
  ASSERT_FALSE(set.has_value()) << "the setup ended before the lock: nothing overlapped";
  ASSERT_TRUE(fake::pump_until([&] { return set.has_value(); }, std::chrono::seconds(20)));
  fake::drain(two, platform_, 2);
  EXPECT_EQ(ask_has_master_password(bridge).answer, (Answer{true, "true"}));
  fake::drain(two, platform_, 2);
}

// The file services: the shell's dialog chooses, the core writes or reads; the
// page gets null for a cancelled dialog and never sends a path.
TEST_F(BridgeTest, FileServicesAnswerNullWhenCancelledAndUseOnlyTheChosenFile) {
  ASSERT_EQ(call("setup_master_password", R"({"password":"secret1"})"), (Answer{true, "null"}));
  fake::reset();
  const char* services[][2] = {{"backup_vault", "{}"},
                               {"export_plain", "{}"},
                               {"import_file_pick", "{}"},
                               {"restore_vault", R"({"password":"secret1"})"}};
  for (const auto& [command, args] : services) {
    EXPECT_EQ(call(command, args), (Answer{true, "null"})) << command;
  }
  EXPECT_EQ(fake::log().dialogs,
            (std::vector<std::string>{"备份保险库", "导出明文", "选择要导入的文件", "从备份恢复"}));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 3) << "nothing written beside the vault";

  // A path in the arguments is ignored: only the dialog's choice counts.
  fake::log().choose = dir_ / "backup.arkvale";
  EXPECT_EQ(call("backup_vault", R"({"path":"/tmp/elsewhere.arkvale"})"),
            (Answer{true, R"({"file":"backup.arkvale"})"}));
  EXPECT_TRUE(std::filesystem::exists(dir_ / "backup.arkvale"));
  EXPECT_FALSE(std::filesystem::exists("/tmp/elsewhere.arkvale"));

  const Answer restored = call("restore_vault", R"({"password":"secret1"})");
  EXPECT_TRUE(restored.ok) << restored;
  EXPECT_TRUE(restored.text.starts_with(R"({"format":"arkvale_backup","total":0,)")) << restored;
  EXPECT_EQ(call("restore_vault", "{}"), (Answer{false, "无效参数 password（命令 restore_vault）"}));

  fake::log().choose = dir_ / "chrome.csv";
  { std::ofstream(dir_ / "chrome.csv") << "name,url,username,password\nA,,u,\"p\"\"w\"\n"; }
  EXPECT_EQ(call("import_file_pick", "{}"),
            (Answer{true, R"({"name":"chrome.csv","content":"name,url,username,password\nA,,u,\"p\"\"w\"\n"})"}));
}

// A file's name on disk is bytes: one saved under a legacy encoding (GBK, still
// met on files copied from Windows) is not UTF-8. Its text is, and it imports;
// only the name shown beside the preview can't be given as it is.
TEST_F(BridgeTest, AFileWhoseNameIsNotUtf8StillImports) {
  const std::string content = "name,url,username,password\nA,,u,pw\n";
  const char* names[] = {
      "\xc3\xdc\xc2\xeb.csv",  // "密码" in GBK
      "caf\xe9.csv",           // Latin-1
  };
  for (const char* name : names) {
    const std::filesystem::path file = dir_ / name;
    { std::ofstream(file) << content; }
    fake::log().choose = file;
    const Answer picked = call("import_file_pick", "{}");
    ASSERT_TRUE(picked.ok) << picked;
    const auto json = nlohmann::json::parse(picked.text, nullptr, /*allow_exceptions=*/false);
    ASSERT_TRUE(json.is_object()) << picked;
    EXPECT_EQ(json.value("content", ""), content);
    EXPECT_TRUE(json.value("name", "").ends_with(".csv")) << picked;
  }
}

// A reply holds WebKit objects (the message's reply and its script context),
// which are the main thread's: its last reference must go there, never on a
// worker. The worker that did a command's or a file service's work hands its
// copy over with the answer.
TEST_F(BridgeTest, AReplyIsReleasedOnTheMainThreadWhoeverDidTheWork) {
  { std::ofstream(dir_ / "chrome.csv") << "name,url,username,password\nA,,u,pw\n"; }
  fake::log().choose = dir_ / "chrome.csv";
  // The worker stops as it posts the answer, until the main loop has run it.
  fake::make_posters_wait_for_main();
  // Tells where the last copy of a reply was dropped.
  struct Witness {
    explicit Witness(std::promise<std::thread::id>& dropped_on) : dropped_on(dropped_on) {}
    ~Witness() { dropped_on.set_value(std::this_thread::get_id()); }
    std::promise<std::thread::id>& dropped_on;
  };
  for (const char* command : {"get_entries", "import_file_pick", "backup_vault"}) {
    std::promise<std::thread::id> dropped_on;
    std::future<std::thread::id> dropped = dropped_on.get_future();
    bool answered = false;
    {
      auto witness = std::make_shared<Witness>(dropped_on);
      bridge_.handle(PageRequest{command, SecretText(std::string("{}"))},
                     [witness, &answered](bool, std::string_view) { answered = true; });
    }
    ASSERT_TRUE(fake::pump_until([&] {
      return answered && dropped.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    })) << command;
    EXPECT_EQ(dropped.get(), std::this_thread::get_id()) << command;
  }
}

}  // namespace
}  // namespace arkvale::shell
