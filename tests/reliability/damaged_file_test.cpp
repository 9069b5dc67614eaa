// Damaged vault files: a table of truncations, bit flips and zeroed pages
// across the whole file (its header, every page) and across its write-ahead
// log (header, every frame), with the log present and absent. Each damaged
// file is opened as the program opens it and every reading command is run:
// nothing crashes, every answer is a command result or a command error, the
// damaged files are never deleted, and a file that cannot be opened is left
// byte for byte as it was.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>

#include "arkvale/app_state.hpp"
#include "arkvale/commands.hpp"
#include "vault.hpp"
#include "temp_place.hpp"
#include "vault_model.hpp"

namespace arkvale::reliability {
namespace {

constexpr KdfParams kFastKdf{8, 1, 1};
const std::string kPasswordArgs = json{{"password", "损坏的文件 test password"}}.dump();
constexpr std::size_t kWalHeader = 32;
constexpr std::size_t kFrameHeader = 24;

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}
void write_file(const std::filesystem::path& p, const std::string& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A vault's files: the database and, when present, its write-ahead log.
struct Files {
  std::string db;
  std::string wal;  // empty: no log
  VaultView view;   // what the undamaged vault shows
  std::size_t page_size = 0;
};

void must(AppState& state, std::string_view command, const std::string& args) {
  const auto r = dispatch(state, command, args);
  if (r.status != DispatchOutcome::Status::Ok) throw std::runtime_error(std::string(command) + ": " + r.text);
}

// Thirty entries (some spilling onto overflow pages) and settings, closed (the
// log folded into the file and removed); then more writes left in the log of
// a connection still open, copied as a crash would leave them.
const std::pair<Files, Files>& images() {
  static const std::pair<Files, Files> built = [] {
    TempPlace dir;
    const auto file = dir.path() / "passwords.db";
    Files closed, logged;
    std::vector<std::string> ids;
    {
      auto state = open_app_state(file, kFastKdf);
      if (!state) throw std::runtime_error(state.error().message());
      must(**state, "setup_master_password", kPasswordArgs);
      for (std::uint64_t seq = 1; seq <= 30; ++seq) {
        const auto r = dispatch(**state, "create_entry", json{{"entry", fields_for(seq).to_json()}}.dump());
        ids.push_back(json::parse(r.text).at("id"));
      }
      must(**state, "save_settings", json{{"settings", json::parse(settings_for(1))}}.dump());
      std::string error;
      closed.view = *read_view(**state, error);
    }
    closed.db = read_file(file);
    {
      auto state = open_app_state(file, kFastKdf);
      must(**state, "unlock", kPasswordArgs);
      for (std::uint64_t i = 0; i < 3; ++i) {
        auto entry = fields_for(100 + i).to_json();
        entry["id"] = ids[i];
        must(**state, "update_entry", json{{"entry", entry}}.dump());
        must(**state, "delete_entry", json{{"id", ids[10 + i]}}.dump());
        must(**state, "create_entry", json{{"entry", fields_for(200 + i).to_json()}}.dump());
      }
      must(**state, "toggle_favorite", json{{"id", ids[20]}}.dump());
      must(**state, "save_settings", json{{"settings", json::parse(settings_for(2))}}.dump());
      std::string error;
      logged.view = *read_view(**state, error);
      logged.db = read_file(file);
      logged.wal = read_file(dir.path() / "passwords.db-wal");
    }
    const auto page_size = [](const std::string& db) {
      const auto raw = (static_cast<unsigned char>(db[16]) << 8) | static_cast<unsigned char>(db[17]);
      return raw == 1 ? std::size_t{65536} : static_cast<std::size_t>(raw);
    };
    closed.page_size = page_size(closed.db);
    logged.page_size = page_size(logged.db);
    if (logged.wal.size() <= kWalHeader) throw std::runtime_error("the log image has no frames");
    return std::pair{closed, logged};
  }();
  return built;
}

// One damage to one of the two files.
struct Damage {
  enum Kind { Truncate, Flip, Zero } kind;
  bool in_wal;
  std::size_t offset;
  std::size_t length = 0;  // Zero: bytes zeroed; Flip: the bit
  std::string name() const {
    const char* what = kind == Truncate ? "truncated at " : kind == Flip ? "bit flipped at " : "zeroed from ";
    return std::string(in_wal ? "log " : "file ") + what + std::to_string(offset);
  }
  void apply(std::string& bytes) const {
    if (kind == Truncate) bytes.resize(std::min(offset, bytes.size()));
    if (kind == Flip && offset < bytes.size()) bytes[offset] = static_cast<char>(bytes[offset] ^ (1 << (length % 8)));
    if (kind == Zero && offset < bytes.size()) {
      std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), std::min(length, bytes.size() - offset), '\0');
    }
  }
};

// The table: the file's header byte by byte, then in every page its header,
// its cell pointers, its middle and its end, the page zeroed, and cuts at and
// inside every page; for the log, its header byte by byte, then in every frame
// its header fields and its page image, and cuts at and inside every frame.
std::vector<Damage> damages(const Files& f) {
  std::vector<Damage> out;
  const std::size_t ps = f.page_size;
  const std::size_t pages = f.db.size() / ps;
  const bool wal = !f.wal.empty();
  // With the log present the file itself gets fewer cases: its pages are older copies.
  if (!wal) {
    for (std::size_t i = 0; i < 100; ++i) out.push_back({Damage::Flip, false, i, i * 3});
    for (std::size_t cut : {std::size_t{0}, std::size_t{1}, std::size_t{99}, std::size_t{100}, ps - 1}) {
      out.push_back({Damage::Truncate, false, cut});
    }
  }
  for (std::size_t p = 0; p < pages; ++p) {
    const std::size_t base = p * ps + (p == 0 ? 100 : 0);  // page 1's b-tree header follows the file header
    const std::vector<std::size_t> spots =
        wal ? std::vector<std::size_t>{0, ps / 2} : std::vector<std::size_t>{0, 1, 3, 5, 7, 8, 12, ps / 2, ps - 150};
    for (std::size_t i = 0; i < spots.size(); ++i) out.push_back({Damage::Flip, false, base + spots[i], p + i});
    if (!wal) {
      out.push_back({Damage::Zero, false, p * ps, ps});
      out.push_back({Damage::Truncate, false, p * ps + ps / 2});
      if (p > 0) out.push_back({Damage::Truncate, false, p * ps});
    }
  }
  if (!wal) return out;

  const std::size_t frame = kFrameHeader + ps;
  const std::size_t frames = (f.wal.size() - kWalHeader) / frame;
  for (std::size_t i = 0; i < kWalHeader; ++i) out.push_back({Damage::Flip, true, i, i * 5});
  for (std::size_t cut : {std::size_t{0}, std::size_t{1}, kWalHeader - 1, kWalHeader, kWalHeader + 1}) {
    out.push_back({Damage::Truncate, true, cut});
  }
  for (std::size_t k = 0; k < frames; ++k) {
    const std::size_t base = kWalHeader + k * frame;
    // page number, commit size, a salt, a checksum; then the page image
    for (std::size_t at : {3, 7, 11, 23}) out.push_back({Damage::Flip, true, base + at, k + at});
    out.push_back({Damage::Flip, true, base + kFrameHeader + (k * 97) % ps, k});
    out.push_back({Damage::Truncate, true, k % 2 ? base + kFrameHeader : base + frame / 2});
    if (k > 0) out.push_back({Damage::Truncate, true, base});
  }
  return out;
}

struct Figures {
  long files = 0, open_failed = 0, opened = 0, unlocked = 0, listed = 0, entries_intact = 0, entries_expected = 0;
  long changed_on_open = 0, folded_on_failed_open = 0;
  std::map<std::string, long> failures;  // command: count of failed answers
};

// Empty when every page of `after` is either the page of `before` or one of the
// page images the log holds for it; otherwise the first page that is neither.
std::string only_log_pages_differ(const std::string& before, const std::string& wal, const std::string& after,
                                  std::size_t ps) {
  std::multimap<std::size_t, std::string_view> images;
  for (std::size_t at = kWalHeader; at + kFrameHeader + ps <= wal.size(); at += kFrameHeader + ps) {
    const auto* b = reinterpret_cast<const unsigned char*>(wal.data() + at);
    const std::size_t page = (std::size_t{b[0]} << 24) | (std::size_t{b[1]} << 16) | (b[2] << 8) | b[3];
    images.emplace(page, std::string_view(wal).substr(at + kFrameHeader, ps));
  }
  for (std::size_t p = 0; p * ps < after.size(); ++p) {
    const std::string_view now = std::string_view(after).substr(p * ps, ps);
    if (p * ps < before.size() && now == std::string_view(before).substr(p * ps, ps)) continue;
    const auto [first, last] = images.equal_range(p + 1);
    if (std::none_of(first, last, [&](const auto& kv) { return kv.second == now; })) {
      return "page " + std::to_string(p + 1) + " holds bytes that neither the file nor its log had";
    }
  }
  return {};
}

bool known_error(const std::string& text) {
  for (const char* prefix : {"数据库错误: ", "加密错误: ", "序列化错误: ", "未找到记录: "}) {
    if (text.rfind(prefix, 0) == 0) return true;
  }
  return text == "主密码错误" || text == "应用已锁定";
}

void try_damage(const Files& image, const Damage& d, const std::filesystem::path& dir, Figures& fig) {
  const auto db_path = dir / "passwords.db";
  const auto wal_path = dir / "passwords.db-wal";
  std::string db = image.db, wal = image.wal;
  d.apply(d.in_wal ? wal : db);
  std::filesystem::remove(dir / "passwords.db-shm");
  std::filesystem::remove(wal_path);
  write_file(db_path, db);
  if (!image.wal.empty()) write_file(wal_path, wal);
  const auto mtime = std::filesystem::last_write_time(db_path);
  ++fig.files;

  std::unique_ptr<AppState> state;
  if (auto opened = open_app_state(db_path, kFastKdf); opened) {
    state = std::move(opened).value();
  } else {
    // What the program reports as "数据库初始化失败: …" and stops.
    EXPECT_EQ(opened.error().kind(), ErrorKind::Database) << opened.error().message();
    ++fig.open_failed;
    ASSERT_TRUE(std::filesystem::exists(db_path)) << "the damaged file was deleted";
    if (image.wal.empty() || std::filesystem::exists(wal_path)) {
      EXPECT_TRUE(read_file(db_path) == db) << "a file that failed to open was changed";
      EXPECT_EQ(std::filesystem::last_write_time(db_path), mtime);
      if (!image.wal.empty()) {
        EXPECT_TRUE(read_file(wal_path) == wal) << "the log of a file that failed to open was changed";
      }
    } else {
      // SQLite's close folds the log into the file even after a failed open:
      // the file may change only by taking page images from the log.
      ++fig.folded_on_failed_open;
      EXPECT_EQ(only_log_pages_differ(db, wal, read_file(db_path), image.page_size), "");
    }
    return;
  }
  ++fig.opened;
  auto ask = [&](std::string_view command, const std::string& args = "{}") {
    auto r = dispatch(*state, command, args);
    EXPECT_NE(r.status, DispatchOutcome::Status::Refused) << command << ": " << r.text;
    if (r.status == DispatchOutcome::Status::CommandFailed) {
      EXPECT_TRUE(known_error(r.text)) << command << ": " << r.text;
      ++fig.failures[std::string(command)];
    }
    return r;
  };
  ask("check_has_master_password");
  ask("get_entry_count");
  ask("get_settings");
  if (ask("unlock", kPasswordArgs).status == DispatchOutcome::Status::Ok) {
    ++fig.unlocked;
    ask("export_data");
    const auto listed = ask("get_entries");
    if (listed.status == DispatchOutcome::Status::Ok) {
      ++fig.listed;
      const json list = json::parse(listed.text);  // whatever was read is well-formed
      for (const auto& e : list) {
        const auto it = image.view.entries.find(e.at("id"));
        if (it != image.view.entries.end() && it->second == EntryValue::from_json(e)) ++fig.entries_intact;
      }
    }
    fig.entries_expected += static_cast<long>(image.view.entries.size());
  }
  state.reset();
  ASSERT_TRUE(std::filesystem::exists(db_path)) << "the damaged file was deleted";
  if (image.wal.empty()) {
    // Opening and reading writes nothing to a file that holds a vault, except
    // setting its journal mode back to the log's (a damaged header byte). A file shorter than
    // SQLite's smallest page holds no page: SQLite takes it for a new, empty
    // database and lays the schema over it.
    const std::string after = read_file(db_path);
    if (after != db) {
      ++fig.changed_on_open;
      if (db.size() >= 512) {
        // Changed journal mode: the header's journal mode, change counter and SQLite version fields.
        std::string unchanged = after;
        if (unchanged.size() == db.size()) {
          for (const auto& [at, n] : {std::pair{18, 2}, {24, 4}, {92, 8}}) unchanged.replace(at, n, db, at, n);
        }
        EXPECT_TRUE(unchanged == db) << "opening and reading changed the file beyond its header's bookkeeping";
      }
    }
  }
}

class DamagedFiles : public ::testing::TestWithParam<bool> {};

TEST_P(DamagedFiles, NeverCrashNeverDestroyAndReadWhatCanBeRead) {
  const Files& image = GetParam() ? images().second : images().first;
  TempPlace dir;
  Figures fig;
  for (const Damage& d : damages(image)) {
    SCOPED_TRACE(d.name());
    try_damage(image, d, dir.path(), fig);
    if (HasFatalFailure()) return;
  }
  std::string failures;
  for (const auto& [command, n] : fig.failures) failures += " " + command + "=" + std::to_string(n);
  std::printf(
      "damaged files (%s): %ld tried, %ld failed to open, %ld opened, %ld unlocked, %ld listed; "
      "%ld of %ld entries read intact; %ld changed by opening (journal mode set, or a file of no page laid "
      "out anew); %ld logs folded in by a failed open; failed answers:%s\n",
      GetParam() ? "log present" : "no log", fig.files, fig.open_failed, fig.opened, fig.unlocked, fig.listed,
      fig.entries_intact, fig.entries_expected, fig.changed_on_open, fig.folded_on_failed_open, failures.c_str());
}

INSTANTIATE_TEST_SUITE_P(Files, DamagedFiles, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "LogPresent" : "NoLog"; });

}  // namespace
}  // namespace arkvale::reliability
