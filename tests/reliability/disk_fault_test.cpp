// Disk faults: the vault on a disk that starts failing writes, syncs or reads
// (or reports itself full) after N operations, N swept over every operation
// of a session (open, unlock, writes, reads). Each command either works or
// fails with a database error; the process goes on; once the disk is well
// again the same session works, and the reopened file passes integrity_check,
// unlocks and shows every acknowledged write.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>

#include "arkvale/app_state.hpp"
#include "arkvale/commands.hpp"
#include "vault.hpp"
#include "fault_vfs.hpp"
#include "temp_place.hpp"
#include "vault_model.hpp"

namespace arkvale::reliability {
namespace {

constexpr KdfParams kFastKdf{8, 1, 1};
const std::string kPasswordArgs = json{{"password", "磁盘故障 test password"}}.dump();

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}
void write_file(const std::filesystem::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A closed vault with six entries and saved settings: its bytes and what it shows.
struct Image {
  std::string bytes;
  VaultView view;
  std::vector<std::string> ids;
};

const Image& image() {
  static const Image built = [] {
    TempPlace dir;
    const auto file = dir.path() / "passwords.db";
    Image img;
    {
      auto state = open_app_state(file, kFastKdf);
      if (!state) throw std::runtime_error(state.error().message());
      if (dispatch(**state, "setup_master_password", kPasswordArgs).status != DispatchOutcome::Status::Ok) {
        throw std::runtime_error("setup failed");
      }
      for (std::uint64_t seq = 1; seq <= 6; ++seq) {
        auto r = dispatch(**state, "create_entry", json{{"entry", fields_for(seq).to_json()}}.dump());
        if (r.status != DispatchOutcome::Status::Ok) throw std::runtime_error(r.text);
        img.ids.push_back(json::parse(r.text).at("id"));
      }
      auto r = dispatch(**state, "save_settings", json{{"settings", json::parse(settings_for(7))}}.dump());
      if (r.status != DispatchOutcome::Status::Ok) throw std::runtime_error(r.text);
      std::string error;
      auto view = read_view(**state, error);
      if (!view) throw std::runtime_error(error);
      img.view = *view;
    }
    img.bytes = read_file(file);
    return img;
  }();
  return built;
}

// One session against a faulty disk, its model of what must have landed, and
// the figures of the sweep.
struct Session {
  std::unique_ptr<AppState> state;
  VaultModel model;
  std::string new_id;                 // the id the session's first create got, when it was acknowledged
  bool unlocked = false;              // an unlock that failed on the bad disk leaves the session locked
  std::vector<std::string> failures;  // the messages of failed commands
};

struct Step {
  const char* what;
  // Runs the command; returns false when the step does not apply (it needs an id not created).
  std::function<bool(Session&)> run;
};

// Runs a command: Ok applies `landed(true)`, a database error applies
// `landed(false)` (may or may not have landed), anything else fails the test.
DispatchOutcome call(Session& s, std::string_view command, const std::string& args,
                     const std::function<void(const DispatchOutcome&, bool sure)>& landed = {}) {
  auto r = dispatch(*s.state, command, args);
  if (r.status == DispatchOutcome::Status::Ok) {
    if (landed) landed(r, true);
  } else if (!s.unlocked && r.text == "应用已锁定") {
    // The bad disk kept the unlock from reading the key: the right answer.
  } else {
    EXPECT_EQ(r.status, DispatchOutcome::Status::CommandFailed) << command << ": " << r.text;
    EXPECT_EQ(r.text.rfind("数据库错误: ", 0), 0u) << command << ": " << r.text;
    s.failures.push_back(r.text);
    if (landed) landed(r, false);
  }
  return r;
}

void unlock(Session& s) { s.unlocked = call(s, "unlock", kPasswordArgs).status == DispatchOutcome::Status::Ok; }

const std::vector<Step>& steps() {
  static const std::vector<Step> list = {
      {"create",
       [](Session& s) {
         const auto v = fields_for(101);
         call(s, "create_entry", json{{"entry", v.to_json()}}.dump(), [&](const DispatchOutcome& r, bool sure) {
           if (!sure) return s.model.maybe_create(v);
           s.new_id = json::parse(r.text).at("id");
           s.model.create(s.new_id, v);
         });
         return true;
       }},
      {"update",
       [](Session& s) {
         auto v = fields_for(102);
         auto entry = v.to_json();
         entry["id"] = image().ids[0];
         call(s, "update_entry", json{{"entry", entry}}.dump(),
              [&](const DispatchOutcome&, bool sure) { s.model.update(image().ids[0], v, sure); });
         return true;
       }},
      {"toggle_favorite",
       [](Session& s) {
         call(s, "toggle_favorite", json{{"id", image().ids[1]}}.dump(), [&](const DispatchOutcome& r, bool sure) {
           s.model.toggle(image().ids[1], sure ? std::optional(r.text == "true") : std::nullopt);
         });
         return true;
       }},
      {"delete",
       [](Session& s) {
         call(s, "delete_entry", json{{"id", image().ids[2]}}.dump(),
              [&](const DispatchOutcome&, bool sure) { s.model.remove(image().ids[2], sure); });
         return true;
       }},
      {"save_settings",
       [](Session& s) {
         call(s, "save_settings", json{{"settings", json::parse(settings_for(103))}}.dump(),
              [&](const DispatchOutcome&, bool sure) { s.model.save_settings(settings_for(103), sure); });
         return true;
       }},
      {"touch",
       [](Session& s) {
         return call(s, "touch_entry", json{{"id", image().ids[3]}}.dump()), true;
       }},
      {"get_entries",
       [](Session& s) {
         // What the session reads while the disk fails still holds every acknowledged write.
         const auto r = call(s, "get_entries", "{}");
         const auto settings = call(s, "get_settings", "{}");
         if (r.status == DispatchOutcome::Status::Ok && settings.status == DispatchOutcome::Status::Ok) {
           VaultView view;
           for (const auto& e : json::parse(r.text)) view.entries[e.at("id")] = EntryValue::from_json(e);
           view.settings = json::parse(settings.text);
           EXPECT_EQ(s.model.check(view), "");
         }
         return true;
       }},
      {"update new",
       [](Session& s) {
         if (s.new_id.empty()) return false;
         auto v = fields_for(104);
         auto entry = v.to_json();
         entry["id"] = s.new_id;
         call(s, "update_entry", json{{"entry", entry}}.dump(),
              [&](const DispatchOutcome&, bool sure) { s.model.update(s.new_id, v, sure); });
         return true;
       }},
      {"export", [](Session& s) { return call(s, "export_data", "{}"), true; }},
      {"count", [](Session& s) { return call(s, "get_entry_count", "{}"), true; }},
      {"lock and unlock",
       [](Session& s) {
         call(s, "lock", "{}");
         s.unlocked = false;
         unlock(s);
         return true;
       }},
      {"create again",
       [](Session& s) {
         const auto v = fields_for(105);
         call(s, "create_entry", json{{"entry", v.to_json()}}.dump(), [&](const DispatchOutcome& r, bool sure) {
           if (!sure) return s.model.maybe_create(v);
           s.model.create(json::parse(r.text).at("id"), v);
         });
         return true;
       }},
      {"delete new",
       [](Session& s) {
         if (s.new_id.empty()) return false;
         call(s, "delete_entry", json{{"id", s.new_id}}.dump(),
              [&](const DispatchOutcome&, bool sure) { s.model.remove(s.new_id, sure); });
         return true;
       }},
  };
  return list;
}

struct Figures {
  long runs = 0, failed_commands = 0, failed_opens = 0, acknowledged_checked = 0;
};

// One run: the fault armed before the open, every step, the fault cleared,
// the session goes on, then the file is checked from scratch.
void run_once(const FaultPlan& plan, const std::filesystem::path& file, Figures& figures) {
  write_file(file, image().bytes);
  Session s;
  s.model.settle(image().view);
  fault_vfs_arm(plan);
  {
    auto opened = open_app_state(file, kFastKdf);
    if (!opened) {
      fault_vfs_disarm();
      EXPECT_EQ(opened.error().kind(), ErrorKind::Database) << opened.error().message();
      ++figures.failed_opens;
    } else {
      s.state = std::move(opened).value();
      unlock(s);
      for (const auto& step : steps()) {
        SCOPED_TRACE(step.what);
        step.run(s);
      }
      fault_vfs_disarm();
      // The disk is well again: the same session works, no restart needed.
      if (dispatch(*s.state, "is_unlocked", "{}").text != "true") {
        EXPECT_EQ(dispatch(*s.state, "unlock", kPasswordArgs).status, DispatchOutcome::Status::Ok);
      }
      const auto v = fields_for(106);
      const auto r = dispatch(*s.state, "create_entry", json{{"entry", v.to_json()}}.dump());
      EXPECT_EQ(r.status, DispatchOutcome::Status::Ok) << "a write after the fault cleared: " << r.text;
      if (r.status == DispatchOutcome::Status::Ok) s.model.create(json::parse(r.text).at("id"), v);
      s.state.reset();
    }
  }
  figures.failed_commands += static_cast<long>(s.failures.size());
  ++figures.runs;
  EXPECT_EQ(integrity_check(file), "ok");
  auto reopened = open_app_state(file, kFastKdf);
  ASSERT_TRUE(reopened) << reopened.error().message();
  ASSERT_EQ(dispatch(**reopened, "unlock", kPasswordArgs).status, DispatchOutcome::Status::Ok);
  std::string error;
  const auto view = read_view(**reopened, error);
  ASSERT_TRUE(view) << error;
  EXPECT_EQ(s.model.check(*view), "");
  figures.acknowledged_checked += static_cast<long>(view->entries.size());
}

struct Case {
  const char* name;
  FaultPlan plan;
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class DiskFaults : public ::testing::TestWithParam<Case> {
 protected:
  static void SetUpTestSuite() { fault_vfs_install(); }
};

TEST_P(DiskFaults, EveryCommandAnswersAndNothingAcknowledgedIsLost) {
  const FaultPlan plan = GetParam().plan;
  TempPlace dir;
  const auto file = dir.path() / "passwords.db";
  const long injected_before = fault_vfs_injected();

  // How many operations of the faulty kind one whole session makes.
  FaultPlan counting = plan;
  counting.after = std::numeric_limits<long>::max();
  write_file(file, image().bytes);
  fault_vfs_arm(counting);
  {
    Session s;
    s.model.settle(image().view);
    auto opened = open_app_state(file, kFastKdf);
    ASSERT_TRUE(opened);
    s.state = std::move(opened).value();
    unlock(s);
    for (const auto& step : steps()) step.run(s);
  }
  const long total = fault_vfs_count(plan.op);
  fault_vfs_disarm();
  ASSERT_GT(total, 0);

  Figures figures;
  for (long n = 0; n <= total && !HasFailure(); ++n) {
    SCOPED_TRACE("fault after " + std::to_string(n) + " of " + std::to_string(total) + " operations");
    FaultPlan p = plan;
    p.after = n;
    run_once(p, file, figures);
  }
  std::printf(
      "%s: %ld operations swept, %ld runs, %ld faults injected, %ld commands failed (all 数据库错误), "
      "%ld opens failed, nothing acknowledged lost\n",
      GetParam().name, total, figures.runs, fault_vfs_injected() - injected_before, figures.failed_commands,
      figures.failed_opens);
}

INSTANTIATE_TEST_SUITE_P(Sweep, DiskFaults,
                         ::testing::Values(Case{"WriteError", {FaultOp::Write, 0, SQLITE_IOERR_WRITE, true}},
                                           Case{"DiskFull", {FaultOp::Write, 0, SQLITE_FULL, true}},
                                           Case{"SyncError", {FaultOp::Sync, 0, SQLITE_IOERR_FSYNC, true}},
                                           Case{"ReadError", {FaultOp::Read, 0, SQLITE_IOERR_READ, true}},
                                           Case{"OneWriteError", {FaultOp::Write, 0, SQLITE_IOERR_WRITE, false}},
                                           Case{"OneSyncError", {FaultOp::Sync, 0, SQLITE_IOERR_FSYNC, false}},
                                           Case{"OneReadError", {FaultOp::Read, 0, SQLITE_IOERR_READ, false}}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace arkvale::reliability
