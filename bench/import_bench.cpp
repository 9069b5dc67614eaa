// Reading 10,000 logins from each import format (goal: well under a second
// each), the duplicate check of 10,000 items against a vault of 10,000, and
// the whole import of 10,000 logins into a vault (goal: under a second) next
// to create_entry called 10,000 times.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "arkvale/app_state.hpp"
#include "arkvale/commands.hpp"
#include "import/import.hpp"
#include "models.hpp"

namespace {

using namespace arkvale;

// Renders one generated list of logins into five import formats and times read_import on each,
// then times the duplicate check and the whole import on the Chromium text. The full import and
// its create_entry counterpart run through dispatch on a fresh vault per iteration, with set-up
// and removal kept off the clock. Input texts are built before the timing loops. A wrong result is
// reported with SkipWithError, so that a fast but failed run does not pass as a measurement.
constexpr int kLogins = 10'000;

// Typical field sizes; every 7th password carries a comma and a quote and
// every 5th entry a two-line note, so the quoting and escaping paths run too.
struct Login {
  std::string title, username, password, url, notes;
};

// Seeded anew on each call, so every format builder gets the same list. The index makes titles,
// user names and URLs unique, which keeps any two logins in one text from being equal.
std::vector<Login> logins() {
  std::mt19937 rng(7);
  const std::string chars = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789!@#$%^&*";
  std::vector<Login> out;
  for (int i = 0; i < kLogins; ++i) {
    Login l;
    l.title = "Site " + std::to_string(i);
    l.username = "user" + std::to_string(i) + "@example.com";
    for (int k = 0; k < 18; ++k) l.password += chars[rng() % chars.size()];
    // Entry 0 ends in ,"x after its 18 random characters, which makes 21. In CSV the tail becomes
    // ,""x inside a quoted field.
    if (i % 7 == 0) l.password += ",\"x";
    l.url = "https://site" + std::to_string(i) + ".example.com/login";
    if (i % 5 == 0) l.notes = "备注 " + std::to_string(i) + "\n第二行";
    out.push_back(std::move(l));
  }
  return out;
}

// Wraps the text in quotes and doubles each quote inside it, so a"b becomes "a""b". Commas and
// line breaks need no change once the field is quoted.
std::string csv_quoted(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

// Quoted only where needed, as Chromium writes it.
std::string csv_field(const std::string& s) {
  return s.find_first_of(",\"\r\n") == std::string::npos ? s : csv_quoted(s);
}

// The result includes the surrounding quotes, which is why callers add none. Text that
// append_json_string refuses raises an exception, since a partial document would spoil the
// benchmark.
std::string json_text(const std::string& s) {
  std::string out;
  if (!append_json_string(out, s)) throw std::runtime_error("bad text");
  return out;
}

// Escapes in one pass over the input, so the ampersand of an entity just written is not escaped
// again: a&<b becomes a&amp;&lt;b. The password alphabet contains &, so this path does run.
std::string xml_text(const std::string& s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// The order of the fields in the loop must follow the header line. Notes with a line break end up
// quoted, so one record can span two lines of text.
std::string chrome_csv() {
  std::string out = "name,url,username,password,note\r\n";
  for (const auto& l : logins()) {
    out += csv_field(l.title) + ',' + csv_field(l.url) + ',' + csv_field(l.username) + ',' + csv_field(l.password) +
           ',' + csv_field(l.notes) + "\r\n";
  }
  return out;
}

// Nine columns, with none for title or notes, so those two are left out. The URL also fills
// formActionOrigin, and the counter gives each row its own guid, {0}, {1} and so on.
std::string firefox_csv() {
  std::string out =
      "\"url\",\"username\",\"password\",\"httpRealm\",\"formActionOrigin\",\"guid\",\"timeCreated\","
      "\"timeLastUsed\",\"timePasswordChanged\"\n";
  const auto q = csv_quoted;  // Firefox quotes every field
  int i = 0;
  for (const auto& l : logins()) {
    out += q(l.url) + ',' + q(l.username) + ',' + q(l.password) + ",\"\"," + q(l.url) + ",\"{" + std::to_string(i++) +
           "}\",\"1672531200000\",\"1672617600000\",\"1675209600000\"\n";
  }
  return out;
}

// All items point to the single folder f1 and carry one custom field, so the reader handles
// folders and extra fields for each login. An entry without a note gets an empty string, not null.
std::string bitwarden_json() {
  std::string out = "{\"encrypted\":false,\"folders\":[{\"id\":\"f1\",\"name\":\"Work\"}],\"items\":[";
  bool first = true;
  for (const auto& l : logins()) {
    // The comma goes before each item but the first, since JSON allows none after the last.
    if (!first) out += ',';
    first = false;
    out +=
        "{\"revisionDate\":\"2024-03-05T14:07:09.123Z\",\"creationDate\":\"2023-11-20T08:00:00.000Z\","
        "\"deletedDate\":null,\"id\":\"x\",\"organizationId\":null,\"folderId\":\"f1\",\"type\":1,\"reprompt\":0,"
        "\"name\":" +
        json_text(l.title) + ",\"notes\":" + json_text(l.notes) +
        ",\"favorite\":false,\"fields\":[{\"name\":\"PIN\",\"value\":\"1234\",\"type\":1}],"
        "\"login\":{\"uris\":[{\"match\":null,\"uri\":" +
        json_text(l.url) + "}],\"username\":" + json_text(l.username) + ",\"password\":" + json_text(l.password) +
        ",\"totp\":null},\"collectionIds\":null}";
  }
  return out + "]}";
}

std::string keepass_xml() {
  std::string out =
      "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>\n<KeePassFile><Meta><Generator>KeePass</Generator>"
      "<RecycleBinUUID>AAAAAAAAAAAAAAAAAAAAAA==</RecycleBinUUID></Meta><Root><Group><UUID>cm9vdA==</UUID>"
      "<Name>Root</Name><Group><UUID>aW50ZXJuZXQ=</UUID><Name>Internet</Name>\n";
  for (const auto& l : logins()) {
    out +=
        "<Entry><UUID>ZW50cnk=</UUID><Tags>web</Tags><Times><CreationTime>2021-06-15T08:30:00Z</CreationTime>"
        "<LastModificationTime>2022-07-16T09:31:01Z</LastModificationTime><Expires>False</Expires></Times>"
        "<String><Key>Title</Key><Value>" +
        xml_text(l.title) +
        "</Value></String>"
        "<String><Key>UserName</Key><Value>" +
        xml_text(l.username) +
        "</Value></String>"
        "<String><Key>Password</Key><Value ProtectInMemory=\"True\">" +
        xml_text(l.password) +
        "</Value></String>"
        "<String><Key>URL</Key><Value>" +
        xml_text(l.url) +
        "</Value></String>"
        "<String><Key>Notes</Key><Value>" +
        xml_text(l.notes) + "</Value></String></Entry>\n";
  }
  // Closes the Internet group, then the Root group around it, both opened in the header text.
  return out + "</Group></Group></Root></KeePassFile>\n";
}

std::string arkvale_json() {
  std::vector<PasswordEntry> entries;
  for (const auto& l : logins()) {
    PasswordEntry e;
    // All entries share this id. BM_Read10k still expects 10,000 items back, so the reader must
    // not merge entries by id.
    e.id = "0f8fad5b-d9cb-469f-a165-70867728950e";
    e.category = "login";
    e.title = l.title;
    e.username = l.username;
    e.password = l.password;
    e.url = l.url;
    e.notes = l.notes;
    e.created_at = e.updated_at = e.last_used_at = "2024-01-01 08:00:00";
    entries.push_back(std::move(e));
  }
  // Pretty-printed as export_data writes it.
  EntryListWriter writer(2);
  for (const auto& e : entries) {
    // The first braces take the text fields in a fixed order, from id to tags; several neighbours
    // have the same type, so a swap would compile unnoticed. Tags are left empty here.
    if (!writer.add({{e.id, e.category, e.title, e.username, e.password, e.url, e.notes, e.tags},
                     e.favorite,
                     {e.created_at, e.updated_at, e.last_used_at}})) {
      throw std::runtime_error("export");
    }
  }
  return writer.finish();
}

// make builds the text once, outside the timing. Reading with "auto" includes the format detection
// in the measured time, and the check on format confirms that it chose the expected reader.
void BM_Read10k(benchmark::State& state, std::string (*make)(), const char* format) {
  const std::string text = make();
  for (auto _ : state) {
    auto batch = read_import(text, "auto");
    if (!batch || batch->format != format || batch->items.size() != kLogins) {
      // The loop must be left after SkipWithError, and batch must not be used past this point when
      // reading failed.
      state.SkipWithError(batch ? "wrong batch" : batch.error().message().c_str());
      break;
    }
    benchmark::DoNotOptimize(batch);
  }
  // Total bytes over all iterations, from which the library reports a throughput that can be
  // compared between formats of different size.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

// The second argument is only the suffix of the benchmark's name, as in BM_Read10k/chrome_csv. The
// third is the builder and the fourth the format name the reader must report.
BENCHMARK_CAPTURE(BM_Read10k, chrome_csv, chrome_csv, "chrome_csv")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Read10k, firefox_csv, firefox_csv, "firefox_csv")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Read10k, bitwarden_json, bitwarden_json, "bitwarden_json")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Read10k, keepass_xml, keepass_xml, "keepass_xml")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Read10k, arkvale_json, arkvale_json, "arkvale_json")->Unit(benchmark::kMillisecond);

// 10,000 items against a vault holding the same 10,000: every item is a duplicate.
void BM_FindDuplicates10k(benchmark::State& state) {
  auto batch = read_import(chrome_csv(), "auto");
  if (!batch) {
    state.SkipWithError("read");
    return;
  }
  std::vector<EntryKey> vault;
  // The keys come from the very items that are checked, so each item finds its match in the vault.
  for (const auto& item : batch->items) vault.push_back(entry_key(item.entry));
  for (auto _ : state) {
    auto flags = find_duplicates(vault, batch->items);
    benchmark::DoNotOptimize(flags);
  }
}
BENCHMARK(BM_FindDuplicates10k)->Unit(benchmark::kMillisecond);

// An unlocked vault with the real key costs on a fresh temporary file.
class BenchVault {
 public:
  // Opens the vault without explicit key costs, so open_app_state's defaults apply, and setting
  // the password leaves it ready for commands. Any failure throws, so a constructed object has a
  // usable state.
  BenchVault() {
    std::string pattern = (std::filesystem::temp_directory_path() / "arkvale-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
    dir_ = pattern;
    auto state = open_app_state(dir_ / "passwords.db");
    if (!state) throw std::runtime_error(state.error().message());
    state_ = std::move(state).value();
    if (dispatch(*state_, "setup_master_password", R"({"password":"bench-password"})").status !=
        DispatchOutcome::Status::Ok) {
      throw std::runtime_error("setup");
    }
  }
  ~BenchVault() {
    // Members are destroyed only after this body has run, so without the reset the vault would
    // still be open while its directory is being removed.
    state_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  AppState& state() { return *state_; }

 private:
  std::filesystem::path dir_;
  std::unique_ptr<AppState> state_;
};

// The whole import_entries command: read, compare with the vault, seal, write in one transaction.
void BM_ImportEntries10k(benchmark::State& state) {
  // With dry_run false the entries are really written. dump escapes the quotes and line breaks of
  // the CSV text, so it travels as one JSON string.
  nlohmann::json args{{"content", chrome_csv()}, {"format", "auto"}, {"dry_run", false}};
  const std::string text = args.dump();
  for (auto _ : state) {
    // Creating the vault sets a master password with the real key costs, which would otherwise
    // count as import time. A new vault per iteration also keeps the logins of the previous round
    // from turning up as duplicates.
    state.PauseTiming();
    auto vault = std::make_unique<BenchVault>();
    state.ResumeTiming();
    const auto r = dispatch(vault->state(), "import_entries", text);
    // An Ok status alone does not show that every login was stored, so the count in the response
    // is checked too. The number is written out here and must change together with kLogins.
    if (r.status != DispatchOutcome::Status::Ok || r.text.find("\"imported\":10000") == std::string::npos) {
      state.SkipWithError(r.text.c_str());
      break;
    }
    state.PauseTiming();
    // Destroyed by hand while the clock is stopped; left to the end of the scope, closing and
    // deleting the vault would fall into the measured time.
    vault.reset();
    state.ResumeTiming();
  }
}
// A fixed count stops the library from choosing its own, which would repeat the costly untimed
// set-up many more times.
BENCHMARK(BM_ImportEntries10k)->Unit(benchmark::kMillisecond)->Iterations(3);

// For reference: the same 10,000 logins entered one create_entry at a time.
void BM_CreateEntry10k(benchmark::State& state) {
  // The requests are serialized up front, so the loop measures the commands and not the building
  // of their JSON.
  std::vector<std::string> requests;
  for (const auto& l : logins()) {
    requests.push_back(nlohmann::json{{"entry",
                                       {{"category", "login"},
                                        {"title", l.title},
                                        {"username", l.username},
                                        {"password", l.password},
                                        {"url", l.url},
                                        {"notes", l.notes},
                                        {"tags", ""},
                                        {"favorite", false}}}}
                           .dump());
  }
  for (auto _ : state) {
    state.PauseTiming();
    auto vault = std::make_unique<BenchVault>();
    state.ResumeTiming();
    for (const auto& request : requests) {
      if (dispatch(vault->state(), "create_entry", request).status != DispatchOutcome::Status::Ok) {
        state.SkipWithError("create_entry");
        break;
      }
    }
    state.PauseTiming();
    vault.reset();
    state.ResumeTiming();
  }
}
// One iteration covers all 10,000 commands, so the reported time compares directly with one
// iteration of BM_ImportEntries10k. Divide it by 10,000 for the cost of a single entry.
BENCHMARK(BM_CreateEntry10k)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
