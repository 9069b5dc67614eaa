// Benchmarks of the core's slow paths, each next to the bare work it cannot
// avoid, with the ratios printed at the end:
//   unlock          vs one bare Argon2id run (the vault's costs)      goal <= 1.2
//   get_entries     vs 50,000 bare AES-256-GCM openings of its fields  goal <= 3
//   create_entry, export_data at 10,000 entries.
#include <benchmark/benchmark.h>
#include <gcrypt.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <type_traits>

#include "arkvale/app_state.hpp"
#include "arkvale/commands.hpp"
#include "crypto.hpp"
#include "db.hpp"
#include "vault.hpp"

namespace {

using namespace arkvale;

// Each entry carries five sealed fields, which is where the 50,000 in the comments comes from (5 ×
// 10,000). The names and labels ending in 10k and 50k are plain text, so a change here has to be
// carried into them by hand.
constexpr int kEntries = 10'000;
// This is the whole JSON argument, used for both setup_master_password and unlock. BM_BareArgon2id
// spells out the same password itself, so the two must stay alike.
constexpr const char* kPassword = R"({"password":"correct horse battery staple"})";

// Whoever opens a vault inside this directory must declare the TempDir first. Destruction runs in
// reverse, so the database is closed before its files are removed.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "arkvale-bench-XXXXXX").string();
    // mkdtemp overwrites the six X characters in place, so it needs a writable buffer, and path_
    // can be taken from pattern only after the call.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempDir() {
    // The error_code overload reports a failed removal without throwing, which a destructor must
    // not do.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The exception leaves the running benchmark and is caught in main, which prints the text and
// returns 1, so a failed step never yields a summary.
void must(bool ok, const std::string& what) {
  if (!ok) throw std::runtime_error(what);
}

// The vault comes back unlocked: BigVault copies the key straight after this call, with no unlock
// between. Callers that do not measure the derivation pass low costs to shorten their set-up.
std::unique_ptr<AppState> open_vault(const std::filesystem::path& file, const KdfParams& kdf) {
  auto state = open_app_state(file, kdf);
  must(state.has_value(), "open");
  auto r = dispatch(**state, "setup_master_password", kPassword);
  must(r.status == DispatchOutcome::Status::Ok, r.text);
  return std::move(state).value();
}

// Field sizes of a typical vault: short titles and user names, 16-20 character
// passwords, addresses of 30-60 characters, notes from empty to a few lines.
struct Fields {
  std::string title, username, password, url, notes;
};
Fields realistic_fields(std::mt19937& rng, int i) {
  static const char* notes[] = {"",
                                "",
                                "备用邮箱绑定手机",
                                "Recovery codes are in the safe.",
                                "PIN changed in March; the old card was cancelled. Call the bank if blocked.",
                                "安全问题：第一只宠物的名字。答案与平时不同，见纸质备份第三页。"};
  // The range 0 to 5 covers the six notes above. Two of them are empty, so about a third of the
  // entries have a note with no ciphertext, the n == 0 case in BareGcm::open.
  std::uniform_int_distribution<int> pick(0, 5), len(16, 20);
  std::string pw;
  const char* pool = "abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789!@#$%";
  for (int k = len(rng); k > 0; --k) pw += pool[rng() % 61];
  return {"Example service " + std::to_string(i), "user" + std::to_string(i) + "@example.com", pw,
          "https://accounts.example" + std::to_string(i % 97) + ".com/login?next=/home", notes[pick(rng)]};
}

// A vault of kEntries entries, written in one transaction on a side connection
// (the commands would commit each insert on its own, which only slows set-up).
struct BigVault {
  // Declared before state so that it is destroyed after it.
  TempDir dir;
  std::unique_ptr<AppState> state;
  // Entry i occupies positions 5*i to 5*i+4 in the order title, username, password, url, notes;
  // the password of entry 2 is at 12. sealed_texts holds the same fields, in the same order, as
  // Base64.
  std::vector<std::vector<unsigned char>> sealed_fields;  // the 50,000 sealed fields, Base64-decoded
  std::vector<std::string> sealed_texts;

  BigVault() {
    const auto file = dir.path() / "passwords.db";
    state = open_vault(file, KdfParams{8, 1, 1});
    // The rows bypass the commands, so they have to be sealed under the vault's own key for
    // get_entries and export_data to open them later.
    auto key = state->vault().copy_key();
    must(key.has_value(), "key");
    sqlite3* raw = nullptr;
    must(sqlite3_open(file.c_str(), &raw) == SQLITE_OK, "side connection");
    // Declared before stmt, so the statement is finalized first; sqlite3_close refuses to close a
    // connection that still has statements. If a step throws, closing also rolls back the open
    // transaction.
    std::unique_ptr<sqlite3, decltype(&sqlite3_close)> db(raw, &sqlite3_close);
    must(sqlite3_exec(raw, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK, "begin");
    sqlite3_stmt* st = nullptr;
    // Parameters ?2 to ?6 follow the order of the field loop below, which counts pos from 2 to 6.
    // Reordering either one alone would put values in the wrong columns.
    must(sqlite3_prepare_v2(raw,
                            "INSERT INTO entries (id, category, title, username, password, url, notes, tags, "
                            "favorite) VALUES (?1, 'login', ?2, ?3, ?4, ?5, ?6, 'work,personal', ?7)",
                            -1, &st, nullptr) == SQLITE_OK,
         "prepare");
    std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> stmt(st, &sqlite3_finalize);
    std::mt19937 rng(42);
    for (int i = 0; i < kEntries; ++i) {
      const Fields f = realistic_fields(rng, i);
      // Adding i to a twelve-digit number keeps the last group at twelve digits without padding,
      // and each id distinct: i = 42 gives 100000000042.
      const std::string id = "00000000-0000-4000-8000-" + std::to_string(100000000000 + i);
      must(sqlite3_bind_text(st, 1, id.c_str(), -1, SQLITE_TRANSIENT) == SQLITE_OK, "bind");
      int pos = 2;
      for (const std::string* plain : {&f.title, &f.username, &f.password, &f.url, &f.notes}) {
        auto sealed = encrypt(*plain, key->key.bytes());
        must(sealed.has_value(), "encrypt");
        // SQLITE_TRANSIENT makes SQLite copy the text at once. That is needed because sealed is
        // moved away and destroyed before sqlite3_step runs.
        must(sqlite3_bind_text(st, pos++, sealed->c_str(), -1, SQLITE_TRANSIENT) == SQLITE_OK, "bind");
        auto bytes = base64_decode(*sealed);
        must(bytes.has_value(), "decode");
        sealed_fields.push_back(std::move(bytes).value());
        sealed_texts.push_back(std::move(sealed).value());
      }
      must(sqlite3_bind_int(st, 7, i % 10 == 0) == SQLITE_OK, "bind");
      must(sqlite3_step(st) == SQLITE_DONE, "insert");
      // A statement must be reset before its parameters can be bound again. The old bindings
      // survive the reset, but the next round replaces all seven.
      must(sqlite3_reset(st) == SQLITE_OK, "reset");
    }
    // Until this commit the connection held by state cannot see the rows.
    must(sqlite3_exec(raw, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK, "commit");
  }
};

// Built on the first call and shared from then on. Each benchmark calls it before its timing loop,
// so the build is not measured, and a filtered run that needs no big vault never pays for it.
BigVault& big_vault() {
  static BigVault vault;
  return vault;
}

// ---- unlock ------------------------------------------------------------------

void BM_BareArgon2id(benchmark::State& state) {
  const std::array<unsigned char, 16> salt{1, 2, 3};
  for (auto _ : state) {
    auto key = argon2id_derive("correct horse battery staple", salt, kVaultKdf);
    must(key.has_value(), "derive");
    benchmark::DoNotOptimize(key->data());
  }
}

// Nothing locks the vault between iterations, so the ratio to BM_BareArgon2id is meaningful only
// as long as unlock derives the key even when the vault is already open. Both use kVaultKdf for
// the same reason.
void BM_Unlock(benchmark::State& state) {
  TempDir dir;
  auto vault = open_vault(dir.path() / "passwords.db", kVaultKdf);
  for (auto _ : state) {
    const auto r = dispatch(*vault, "unlock", kPassword);
    must(r.status == DispatchOutcome::Status::Ok, r.text);
  }
}

// ---- get_entries ----------------------------------------------------------------

void BM_GetEntries10k(benchmark::State& state) {
  auto& v = big_vault();
  std::size_t bytes = 0;
  for (auto _ : state) {
    const auto r = dispatch(*v.state, "get_entries", "{}");
    must(r.status == DispatchOutcome::Status::Ok, r.text);
    bytes = r.text.size();
  }
  state.counters["json_bytes"] = static_cast<double>(bytes);
}

// Breakdown: the listing's read of the 10,000 rows from the store (sorted by SQLite), nothing decrypted.
void BM_StoreReadAll10k(benchmark::State& state) {
  auto& v = big_vault();
  for (auto _ : state) {
    auto table = v.state->db().get_all_entries_table();
    must(table.has_value(), "read");
    benchmark::DoNotOptimize(table->rows());
  }
}

// The bare cipher work: AES-256-GCM over decoded sealed bytes (nonce,
// ciphertext, tag) with a context that has its key already.
class BareGcm {
 public:
  explicit BareGcm(std::span<const unsigned char> key) {
    gcry_cipher_hd_t opened = nullptr;
    // gcry_check_version initialises libgcrypt and has to come before any other call to it; the &&
    // keeps that order.
    must(gcry_check_version(GCRYPT_VERSION) != nullptr &&
             gcry_cipher_open(&opened, GCRY_CIPHER_AES256, GCRY_CIPHER_MODE_GCM, 0) == 0,
         "cipher");
    // The handle gets its owner before the key is set, so a throw on the next line still closes
    // it.
    handle_.reset(opened);
    must(gcry_cipher_setkey(handle_.get(), key.data(), key.size()) == 0, "key");
  }
  bool open(const std::vector<unsigned char>& sealed, std::string& out) {
    const std::size_t n = sealed.size() - kNonceSize - kTagSize;
    out.resize(n);
    gcry_cipher_hd_t h = handle_.get();
    // Setting the nonce starts a new message under the key already loaded. The tag comes last
    // because it is computed over the ciphertext processed so far; for an empty field decryption
    // is skipped but the tag is still checked.
    return gcry_cipher_setiv(h, sealed.data(), kNonceSize) == 0 &&
           (n == 0 || gcry_cipher_decrypt(h, out.data(), n, sealed.data() + kNonceSize, n) == 0) &&
           gcry_cipher_checktag(h, sealed.data() + kNonceSize + n, kTagSize) == 0;
  }

 private:
  struct Close {
    void operator()(gcry_cipher_hd_t h) const noexcept { gcry_cipher_close(h); }
  };
  std::unique_ptr<std::remove_pointer_t<gcry_cipher_hd_t>, Close> handle_;
};

// The floor: the same 50,000 sealed fields opened with a ready cipher, already decoded.
void BM_BareGcmOpen50k(benchmark::State& state) {
  auto& v = big_vault();
  auto key = v.state->vault().copy_key();
  must(key.has_value(), "key");
  BareGcm cipher(key->key.bytes());
  // One buffer serves all fields, so its allocation soon stops adding to the floor.
  std::string plain;
  for (auto _ : state) {
    for (const auto& sealed : v.sealed_fields) {
      must(cipher.open(sealed, plain), "open");
      benchmark::DoNotOptimize(plain.data());
    }
  }
}

// For comparison: the one-shot decrypt (Base64, cipher set-up per field, UTF-8 check).
void BM_DecryptPerField50k(benchmark::State& state) {
  auto& v = big_vault();
  auto key = v.state->vault().copy_key();
  must(key.has_value(), "key");
  for (auto _ : state) {
    for (const auto& sealed : v.sealed_texts) {
      auto plain = decrypt(sealed, key->key.bytes());
      benchmark::DoNotOptimize(plain);
    }
  }
}

void BM_ExportData10k(benchmark::State& state) {
  auto& v = big_vault();
  for (auto _ : state) {
    const auto r = dispatch(*v.state, "export_data", "{}");
    must(r.status == DispatchOutcome::Status::Ok, r.text);
  }
}

// ---- create_entry ----------------------------------------------------------------

void BM_CreateEntry(benchmark::State& state) {
  TempDir dir;
  auto vault = open_vault(dir.path() / "passwords.db", KdfParams{8, 1, 1});
  const std::string args =
      R"({"entry":{"category":"login","title":"Example service","username":"someone@example.com",)"
      R"("password":"Zq7!pL2#xR9@mK4$","url":"https://accounts.example.com/login","notes":"备用邮箱绑定手机",)"
      R"("tags":"work","favorite":false}})";
  for (auto _ : state) {
    const auto r = dispatch(*vault, "create_entry", args);
    must(r.status == DispatchOutcome::Status::Ok, r.text);
  }
}

// UseRealTime counts wall-clock time, including waits for the disk. The summary looks results up
// by these function names as strings, so a renamed benchmark silently drops out of it.
BENCHMARK(BM_BareArgon2id)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_Unlock)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_GetEntries10k)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_StoreReadAll10k)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_BareGcmOpen50k)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_DecryptPerField50k)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_ExportData10k)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_CreateEntry)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

// Keeps each benchmark's real time (milliseconds) for the summary.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
      if (run.error_occurred) continue;
      // The full run name also carries suffixes for options such as the minimum time; the function
      // name alone matches the keys used in main.
      const std::string name = run.run_name.function_name;
      // With repetitions, the median stands for the benchmark.
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
      // Repetitions overwrite one another until the median arrives: runs of 10, 12 and 11 ms leave
      // 11 after the third, then the median, 11, replaces it and is marked so that no later single
      // run displaces it.
      if (run.run_type == Run::RT_Iteration && times.count(name) && medians.count(name)) continue;
      // The value is per iteration and in the unit of the registration, so it is milliseconds only
      // because every benchmark sets kMillisecond.
      times[name] = run.GetAdjustedRealTime();
      if (run.run_type == Run::RT_Aggregate) medians[name] = true;
    }
  }
  std::map<std::string, double> times;
  std::map<std::string, bool> medians;
};

void print_ratio(const SummaryReporter& r, const char* label, const char* a, const char* b, const char* goal) {
  // A benchmark that was filtered out or ended in an error has no time, and its ratio is left out.
  // The goal is only printed next to the ratio; missing it does not change the exit code.
  if (!r.times.count(a) || !r.times.count(b)) return;
  std::printf("%-44s %8.2f ms / %8.2f ms = %5.2f  (goal %s)\n", label, r.times.at(a), r.times.at(b),
              r.times.at(a) / r.times.at(b), goal);
}

}  // namespace

int main(int argc, char** argv) {
  // Initialize removes the library's own flags from argv, so whatever is left besides the program
  // name is an unknown argument.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  SummaryReporter reporter;
  try {
    benchmark::RunSpecifiedBenchmarks(&reporter);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "benchmark failed: %s\n", e.what());
    return 1;
  }
  benchmark::Shutdown();
  std::printf("\nSummary (wall-clock time per operation)\n");
  print_ratio(reporter, "unlock / one bare Argon2id", "BM_Unlock", "BM_BareArgon2id", "<= 1.2");
  print_ratio(reporter, "get_entries(10k) / 50k bare GCM openings", "BM_GetEntries10k", "BM_BareGcmOpen50k", "<= 3");
  print_ratio(reporter, "get_entries(10k) / 50k one-shot decrypt()", "BM_GetEntries10k", "BM_DecryptPerField50k",
              "for reference");
  print_ratio(reporter, "export_data(10k) / get_entries(10k)", "BM_ExportData10k", "BM_GetEntries10k", "for reference");
  for (const char* name : {"BM_CreateEntry", "BM_ExportData10k"}) {
    if (reporter.times.count(name)) std::printf("%-44s %8.3f ms\n", name, reporter.times.at(name));
  }
  return 0;
}
