// Commands overlapping on several threads, as the shell may deliver them. Run
// under ThreadSanitizer these catch data races and lock-order problems; the
// assertions catch answers that no serial order of the commands could give.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <optional>
#include <random>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "arkvale/file_transfer.hpp"
#include "run_both.hpp"
#include "test_support.hpp"

namespace arkvale {
namespace {

using json = nlohmann::json;
using testing::Vault;

constexpr const char* kPassword = R"({"password":"secret1"})";

std::string create_args(const std::string& title) {
  return json{{"entry",
               {{"category", "login"},
                {"title", title},
                {"username", "u"},
                {"password", "p"},
                {"url", ""},
                {"notes", ""},
                {"tags", ""},
                {"favorite", false}}}}
      .dump();
}

// Runs, when set, as a backup or an export makes its temporary file: where
// such a command has checked the vault and has not yet read it.
std::function<void()> temp_file_hook;

bool is_ok(const DispatchOutcome& r) { return r.status == DispatchOutcome::Status::Ok; }
bool failed_with(const DispatchOutcome& r, std::string_view text) {
  return r.status == DispatchOutcome::Status::CommandFailed && r.text == text;
}

TEST(Concurrency, EntryCommandsOverlapWithLockAndUnlock) {
  Vault v;
  ASSERT_EQ(v.ok("setup_master_password", kPassword), "null");
  std::atomic<int> created{0};
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  for (int w = 0; w < 2; ++w) {
    threads.emplace_back([&, w] {
      for (int i = 0; i < 25; ++i) {
        const auto r = v.call("create_entry", create_args(std::to_string(w) + "-" + std::to_string(i)));
        if (is_ok(r)) {
          ++created;
        } else {
          EXPECT_TRUE(failed_with(r, "应用已锁定")) << r.text;
        }
      }
    });
  }
  threads.emplace_back([&] {
    while (!stop) {
      const auto r = v.call("get_entries");
      if (is_ok(r)) {
        for (const auto& e : json::parse(r.text)) EXPECT_NE(e["title"], "");  // always the one data key
      } else {
        EXPECT_TRUE(failed_with(r, "应用已锁定")) << r.text;
      }
      (void)v.call("toggle_favorite", R"({"id":"none"})");
    }
  });
  threads.emplace_back([&] {
    for (int i = 0; i < 10; ++i) {
      EXPECT_EQ(v.call("lock").text, "null");
      EXPECT_EQ(v.call("unlock", kPassword).text, "null");
    }
  });
  for (std::size_t i = 0; i < threads.size(); ++i) {
    if (i == 2) continue;
    threads[i].join();
  }
  stop = true;
  threads[2].join();

  ASSERT_EQ(v.ok("unlock", kPassword), "null");
  const auto list = json::parse(v.ok("get_entries"));
  EXPECT_EQ(static_cast<int>(list.size()), created.load());
  std::set<std::string> titles;
  for (const auto& e : list) titles.insert(e["title"].get<std::string>());
  EXPECT_EQ(static_cast<int>(titles.size()), created.load());
}

TEST(Concurrency, WipeSetupAndUnlockRaceWithoutLeavingAHalfState) {
  Vault v;
  ASSERT_EQ(v.ok("setup_master_password", kPassword), "null");
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      std::mt19937 rng(static_cast<unsigned>(t) * 7919u + 1u);
      for (int i = 0; i < 30; ++i) {
        switch (rng() % 7) {
          case 0: {
            const auto r = v.call("unlock", kPassword);
            EXPECT_TRUE(is_ok(r) || failed_with(r, "数据库错误: Query returned no rows")) << r.text;
            break;
          }
          case 1: EXPECT_EQ(v.call("lock").text, "null"); break;
          case 2: EXPECT_EQ(v.call("wipe_all_data").text, "null"); break;
          case 3: {
            const auto r = v.call("setup_master_password", kPassword);
            EXPECT_TRUE(is_ok(r) || failed_with(r, "加密错误: 主密码已设置")) << r.text;
            break;
          }
          case 4: {
            const auto r = v.call("create_entry", create_args("x"));
            EXPECT_TRUE(is_ok(r) || failed_with(r, "应用已锁定")) << r.text;
            break;
          }
          case 5: {
            const auto r = v.call("get_entries");
            EXPECT_TRUE(is_ok(r) || failed_with(r, "应用已锁定")) << r.text;
            break;
          }
          default: {
            const auto r = v.call("export_data");
            EXPECT_TRUE(is_ok(r) || failed_with(r, "应用已锁定")) << r.text;
            EXPECT_EQ(v.call("get_entry_count").status, DispatchOutcome::Status::Ok);
            break;
          }
        }
      }
    });
  }
  for (auto& t : threads) t.join();

  // Whatever the interleaving: an unlocked vault always has its master-key row.
  if (v.ok("is_unlocked") == "true") {
    EXPECT_EQ(v.ok("check_has_master_password"), "true");
  }
  // And the vault still works from whichever state it ended in.
  EXPECT_EQ(v.ok("wipe_all_data"), "null");
  EXPECT_EQ(v.ok("setup_master_password", kPassword), "null");
  EXPECT_EQ(v.ok("lock"), "null");
  EXPECT_EQ(v.ok("unlock", kPassword), "null");
  EXPECT_EQ(v.ok("get_entries"), "[]");
}

// One thread keeps creating while another sets up, wipes and counts: once the
// wipe has returned, no entry sealed under the wiped key may appear.
TEST(Concurrency, NoEntryOutlivesAWipe) {
  Vault v;
  std::atomic<bool> stop{false};
  std::thread creator([&] {
    while (!stop) {
      const auto r = v.call("create_entry", create_args("x"));
      EXPECT_TRUE(is_ok(r) || failed_with(r, "应用已锁定")) << r.text;
    }
  });
  int outlived = 0;
  for (int round = 0; round < 200; ++round) {
    ASSERT_EQ(v.ok("setup_master_password", kPassword), "null");
    std::this_thread::yield();
    ASSERT_EQ(v.ok("wipe_all_data"), "null");
    if (v.ok("get_entry_count") != "0") ++outlived;
  }
  stop = true;
  creator.join();
  EXPECT_EQ(outlived, 0);
}

// Setup and unlock run their two Argon2id computations as two halves, one on a
// helper thread. An exception in either half (say std::bad_alloc from a huge
// field of a damaged verifier) is an error of the command, never the end of
// the process; both halves have finished when the answer comes.
TEST(Concurrency, AnExceptionInEitherHalfIsAnErrorNotTheEnd) {
  struct Case {
    const char* what;
    int a_throws, b_throws;  // 0: returns, 1: std::bad_alloc, 2: std::runtime_error, 3: an int
    std::string expected;    // "" for success
  };
  const Case cases[] = {
      {"neither", 0, 0, ""},
      {"helper half, out of memory", 1, 0, "内部错误: std::bad_alloc"},
      {"calling half", 0, 2, "内部错误: b failed"},
      {"both: the helper half is reported", 2, 2, "内部错误: a failed"},
      {"not a standard exception", 3, 0, "内部错误: unknown exception"},
  };
  auto work = [](int kind, const char* name, std::atomic<bool>& done) {
    return [kind, name, &done] {
      done = true;
      if (kind == 1) throw std::bad_alloc();
      if (kind == 2) throw std::runtime_error(std::string(name) + " failed");
      if (kind == 3) throw 7;
    };
  };
  for (const auto& c : cases) {
    std::atomic<bool> a_done{false}, b_done{false};
    const Status r = run_both(work(c.a_throws, "a", a_done), work(c.b_throws, "b", b_done));
    EXPECT_TRUE(a_done && b_done) << c.what;
    if (c.expected.empty()) {
      EXPECT_TRUE(r) << c.what;
    } else {
      ASSERT_FALSE(r) << c.what;
      EXPECT_EQ(r.error().message(), c.expected) << c.what;
    }
  }
}

// Importing a file twice adds nothing, also when the two imports overlap (a
// restore of one backup started twice): no serial order writes its rows twice.
TEST(Concurrency, OverlappingImportsOfOneFileWriteItOnce) {
  std::string csv = "name,url,username,password\n";
  for (int i = 0; i < 2000; ++i) csv += "n" + std::to_string(i) + ",https://x.example,u,p" + std::to_string(i) + "\n";
  const std::string args = json{{"content", csv}, {"format", "auto"}, {"dry_run", false}}.dump();
  for (int round = 0; round < 3; ++round) {
    Vault v;
    ASSERT_EQ(v.ok("setup_master_password", kPassword), "null");
    const auto import = [&] {
      const auto r = v.call("import_entries", args);
      EXPECT_TRUE(is_ok(r)) << r.text;
    };
    ASSERT_TRUE(run_both(import, import));
    EXPECT_EQ(v.ok("get_entry_count"), "2000") << "round " << round;
  }
}

// A backup that found the vault unlocked, and a wipe that runs while the
// backup makes its temporary file: the copy that follows must not be of the
// wiped file (no master key, no entries), saved and reported as written.
TEST(Concurrency, ABackupOverlappingAWipeIsNeverAWipedCopy) {
  Vault v;
  ASSERT_EQ(v.ok("setup_master_password", kPassword), "null");
  v.ok("create_entry", create_args("kept"));
  const std::filesystem::path target = v.file().parent_path() / "backup.arkvale";
  std::promise<void> reached, go;
  temp_file_hook = [&] {
    reached.set_value();
    go.get_future().wait();
  };
  std::optional<Status> backed_up;
  std::thread backup([&] { backed_up = backup_vault(v.state(), target); });
  reached.get_future().wait();  // past the backup's check of the vault, before its copy
  EXPECT_EQ(v.ok("wipe_all_data"), "null");
  go.set_value();
  backup.join();
  temp_file_hook = nullptr;

  ASSERT_TRUE(backed_up.has_value());
  ASSERT_FALSE(*backed_up) << "a copy of the wiped vault was written as a backup";
  EXPECT_EQ(backed_up->error().message(), "应用已锁定");
  EXPECT_FALSE(std::filesystem::exists(target));
}

TEST(Concurrency, OverlappingUnlocksStoreTheSameKey) {
  Vault v;
  ASSERT_EQ(v.ok("setup_master_password", kPassword), "null");
  v.ok("create_entry", create_args("kept"));
  v.ok("lock");
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] { EXPECT_EQ(v.call("unlock", kPassword).text, "null"); });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(json::parse(v.ok("get_entries"))[0]["title"], "kept");
}

}  // namespace
}  // namespace arkvale

// The C library's mkstemp, with the hook above in front of it (the core is a
// static library, so its call lands here).
extern "C" int mkstemp(char* pattern) {
  if (arkvale::temp_file_hook) arkvale::temp_file_hook();
  return mkostemp(pattern, 0);
}
