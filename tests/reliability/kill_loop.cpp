// Kill during writes. A child process (this program with --child) opens a
// vault and writes to it through the dispatcher without end: creates,
// updates, deletes, favourite toggles, settings saves, master-password
// changes and imports of a few entries at once. Before each write it announces the write on a pipe ("B ..."), after
// the answer it acknowledges it ("A ..."). The parent SIGKILLs the child at a
// random moment, then checks the file: PRAGMA integrity_check is "ok", the
// vault unlocks with the password in force (and not with the one replaced),
// and the vault shows every acknowledged write (the one write in flight may
// or may not have landed, whole). Then it starts the next child on the same
// file.
//
//   arkvale_kill_loop [--kills N] [--seed S] [--max-delay-ms M]
//
// Exit status 0 when every kill left the vault as it must be.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "arkvale/app_state.hpp"
#include "arkvale/commands.hpp"
#include "vault.hpp"  // open_app_state with cheap Argon2id costs
#include "vault_model.hpp"

extern char** environ;

namespace arkvale::reliability {
namespace {

constexpr KdfParams kFastKdf{8, 1, 1};
// The master password in force alternates between these two.
constexpr const char* kPasswords[2] = {"correct horse 电池 staple", "另一个 master password 2"};
constexpr int kPipeFd = 3;

std::string password_args(int i) { return json{{"password", kPasswords[i]}}.dump(); }

// The entries the import numbered `seq` brings, in Arkvale's own export format.
std::vector<EntryValue> import_items(std::uint64_t seq) {
  std::vector<EntryValue> items;
  for (int k = 1; k <= 3; ++k) {
    EntryValue v = fields_for(seq);
    v.title += " 导入 " + std::to_string(k);
    items.push_back(std::move(v));
  }
  return items;
}

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "kill loop: %s\n", what.c_str());
  std::exit(2);
}

// ---- the child: writes until it is killed --------------------------------------------

void say(const std::string& line) {
  const std::string text = line + "\n";  // far below PIPE_BUF: one write is one whole line
  if (write(kPipeFd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) std::_Exit(4);
}

std::string must(AppState& state, std::string_view command, const std::string& args) {
  auto r = dispatch(state, command, args);
  if (r.status != DispatchOutcome::Status::Ok) die(std::string(command) + " failed: " + r.text);
  return r.text;
}

int run_child(const std::filesystem::path& file, std::uint64_t seed, int password) {
  // Never outlive a parent that dies itself.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  auto opened = open_app_state(file, kFastKdf);
  if (!opened) die("open: " + opened.error().message());
  AppState& state = **opened;
  must(state, "unlock", password_args(password));
  std::string error;
  auto view = read_view(state, error);
  if (!view) die(error);
  std::vector<std::string> ids;
  for (const auto& [id, v] : view->entries) ids.push_back(id);
  say("R");

  std::mt19937_64 rng(seed);
  for (std::uint64_t n = 0;; ++n) {
    const std::uint64_t seq = seed * 1000003 + n;
    const unsigned roll = rng() % 100;
    const std::string id = ids.empty() ? std::string() : ids[rng() % ids.size()];
    if (ids.size() < 5 || (ids.size() < 40 && roll < 30)) {
      say("B C " + std::to_string(seq));
      const auto created = json::parse(must(state, "create_entry", json{{"entry", fields_for(seq).to_json()}}.dump()));
      const std::string new_id = created.at("id");
      ids.push_back(new_id);
      say("A C " + std::to_string(seq) + " " + new_id);
    } else if (roll < 55) {
      auto entry = fields_for(seq).to_json();
      entry["id"] = id;
      say("B U " + id + " " + std::to_string(seq));
      must(state, "update_entry", json{{"entry", entry}}.dump());
      say("A U " + id + " " + std::to_string(seq));
    } else if (roll < 70 || ids.size() >= 40) {
      say("B D " + id);
      must(state, "delete_entry", json{{"id", id}}.dump());
      ids.erase(std::find(ids.begin(), ids.end(), id));
      say("A D " + id);
    } else if (roll < 85) {
      say("B F " + id);
      const std::string value = must(state, "toggle_favorite", json{{"id", id}}.dump());
      say("A F " + id + " " + value);
    } else if (roll < 90) {
      say("B S " + std::to_string(seq));
      must(state, "save_settings", json{{"settings", json::parse(settings_for(seq))}}.dump());
      say("A S " + std::to_string(seq));
    } else if (roll < 95) {
      json content = json::array();
      for (const auto& v : import_items(seq)) content.push_back(v.to_json());
      say("B I " + std::to_string(seq));
      must(state, "import_entries",
           json{{"content", content.dump()}, {"format", "arkvale_json"}, {"dry_run", false}}.dump());
      say("A I " + std::to_string(seq));
    } else {
      say("B P " + std::to_string(1 - password));
      must(state, "change_master_password",
           json{{"old_password", kPasswords[password]}, {"new_password", kPasswords[1 - password]}}.dump());
      password = 1 - password;
      say("A P " + std::to_string(password));
    }
  }
}

// ---- the parent: kills and checks ----------------------------------------------------

struct Tally {
  long kills = 0;
  long in_flight = 0;  // kills that found a write announced but not acknowledged
  long acknowledged = 0;
  long in_flight_landed = 0;
  long password_changes = 0;  // acknowledged master-password changes
  long imports = 0;           // acknowledged imports
};

// Applies the child's acknowledged writes to the model; returns the line of the
// write still in flight at the kill, if any.
std::string apply_acknowledged(const std::string& lines, VaultModel& model, int& password, Tally& tally) {
  std::istringstream in(lines);
  std::string line, pending;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string mark, op, a, b;
    words >> mark >> op >> a >> b;
    if (mark == "B") {
      pending = line;
      continue;
    }
    if (mark != "A") continue;
    pending.clear();
    ++tally.acknowledged;
    if (op == "C") model.create(b, fields_for(std::stoull(a)));
    if (op == "U") model.update(a, fields_for(std::stoull(b)), true);
    if (op == "D") model.remove(a, true);
    if (op == "F") model.toggle(a, b == "true");
    if (op == "S") model.save_settings(settings_for(std::stoull(a)), true);
    if (op == "I") {
      model.import(import_items(std::stoull(a)), true);
      ++tally.imports;
    }
    if (op == "P") {
      password = std::stoi(a);
      ++tally.password_changes;
    }
  }
  return pending;
}

// A write in flight at the kill: it may or may not have landed.
void apply_in_flight(const std::string& pending, VaultModel& model) {
  std::istringstream words(pending);
  std::string mark, op, a, b;
  words >> mark >> op >> a >> b;
  if (op == "C") model.maybe_create(fields_for(std::stoull(a)));
  if (op == "U") model.update(a, fields_for(std::stoull(b)), false);
  if (op == "D") model.remove(a, false);
  if (op == "F") model.toggle(a, std::nullopt);
  if (op == "S") model.save_settings(settings_for(std::stoull(a)), false);
  if (op == "I") model.import(import_items(std::stoull(a)), false);
}

// Reads from fd into out until the deadline, or until out holds `stop` when it
// is given. False at EOF.
bool read_until(int fd, std::chrono::steady_clock::time_point deadline, std::string& out, std::string_view stop = {}) {
  char buf[4096];
  for (;;) {
    const auto left = deadline - std::chrono::steady_clock::now();
    const int ms = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
    pollfd p{fd, POLLIN, 0};
    const int ready = poll(&p, 1, std::max(ms, 0));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return true;  // deadline
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    out.append(buf, static_cast<std::size_t>(n));
    if (ms <= 0 || (!stop.empty() && out.find(stop) != std::string::npos)) return true;
  }
}

// password: the one in force; password_unsure: a change was in flight, so either may be.
std::string verify(const std::filesystem::path& file, VaultModel& model, const VaultModel* without_in_flight,
                   int& password, bool password_unsure, Tally& tally) {
  if (const auto check = integrity_check(file); check != "ok") return "integrity_check: " + check;
  auto opened = open_app_state(file, kFastKdf);
  if (!opened) return "open: " + opened.error().message();
  AppState& state = **opened;
  auto unlocked = dispatch(state, "unlock", password_args(password));
  if (unlocked.status != DispatchOutcome::Status::Ok && password_unsure) {
    unlocked = dispatch(state, "unlock", password_args(1 - password));
    if (unlocked.status == DispatchOutcome::Status::Ok) password = 1 - password;
  } else if (unlocked.status == DispatchOutcome::Status::Ok && !password_unsure) {
    // The password the last acknowledged change replaced no longer opens the vault.
    if (dispatch(state, "lock", "{}").status != DispatchOutcome::Status::Ok) return "lock failed";
    if (auto old = dispatch(state, "unlock", password_args(1 - password)); old.text != "主密码错误") {
      return "the replaced master password: " + old.text;
    }
    unlocked = dispatch(state, "unlock", password_args(password));
  }
  if (unlocked.status != DispatchOutcome::Status::Ok) return "unlock: " + unlocked.text;
  std::string error;
  const auto view = read_view(state, error);
  if (!view) return error;
  if (auto diff = model.check(*view); !diff.empty()) return diff;
  if (without_in_flight && !without_in_flight->check(*view).empty()) ++tally.in_flight_landed;
  model.settle(*view);
  return {};
}

int run_parent(long kills, std::uint64_t seed, long max_delay_us, const char* self) {
  char pattern[] = "/tmp/arkvale-kill-XXXXXX";
  if (mkdtemp(pattern) == nullptr) die("mkdtemp failed");
  const std::filesystem::path dir = pattern;
  const std::filesystem::path file = dir / "passwords.db";
  {
    auto opened = open_app_state(file, kFastKdf);
    if (!opened) die("open: " + opened.error().message());
    if (auto r = dispatch(**opened, "setup_master_password", password_args(0));
        r.status != DispatchOutcome::Status::Ok) {
      die("setup: " + r.text);
    }
  }

  std::mt19937_64 rng(seed);
  VaultModel model;
  Tally tally;
  int password = 0;  // which of kPasswords is in force
  const auto started = std::chrono::steady_clock::now();
  for (long k = 0; k < kills; ++k) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) die("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], kPipeFd);
    const std::string child_seed = std::to_string(rng() >> 24);
    const std::string file_text = file.string();
    const std::string password_text = std::to_string(password);
    char* argv[] = {const_cast<char*>(self),
                    const_cast<char*>("--child"),
                    const_cast<char*>(file_text.c_str()),
                    const_cast<char*>(child_seed.c_str()),
                    const_cast<char*>(password_text.c_str()),
                    nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, self, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (spawned != 0) die(std::string("posix_spawn: ") + std::strerror(spawned));

    // Most kills land while the child writes; one in ten while it starts
    // (opening the vault recovers the write-ahead log of the last kill).
    std::string lines;
    const auto delay = std::chrono::microseconds(static_cast<long>(rng() % static_cast<std::uint64_t>(max_delay_us)));
    if (rng() % 10 != 0) read_until(fds[0], std::chrono::steady_clock::now() + std::chrono::seconds(30), lines, "R\n");
    read_until(fds[0], std::chrono::steady_clock::now() + delay, lines);
    kill(pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    while (read_until(fds[0], std::chrono::steady_clock::now() + std::chrono::seconds(5), lines)) {
    }
    close(fds[0]);
    if (!WIFSIGNALED(status) || WTERMSIG(status) != SIGKILL) {
      die("kill " + std::to_string(k) + ": the child ended by itself (status " + std::to_string(status) + ")");
    }
    ++tally.kills;
    const std::string pending = apply_acknowledged(lines, model, password, tally);
    std::optional<VaultModel> without_in_flight;
    if (!pending.empty()) {
      ++tally.in_flight;
      without_in_flight = model;
      apply_in_flight(pending, model);
    }
    const VaultModel* before = without_in_flight ? &*without_in_flight : nullptr;
    const bool password_unsure = pending.rfind("B P", 0) == 0;
    if (auto failure = verify(file, model, before, password, password_unsure, tally); !failure.empty()) {
      die("after kill " + std::to_string(k) + " (seed " + std::to_string(seed) + "): " + failure +
          "\n  the vault is kept at " + file.string());
    }
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf(
      "kill loop: %ld kills survived in %.1f s (seed %llu): %ld acknowledged writes all present, "
      "(%ld master-password changes, %ld imports), %ld kills mid-write (%ld of those writes landed), integrity_check "
      "ok and "
      "unlock with the password in force after every kill\n",
      tally.kills, seconds, static_cast<unsigned long long>(seed), tally.acknowledged, tally.password_changes,
      tally.imports, tally.in_flight, tally.in_flight_landed);
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  return 0;
}

}  // namespace
}  // namespace arkvale::reliability

int main(int argc, char** argv) {
  using namespace arkvale::reliability;
  if (argc == 5 && std::string_view(argv[1]) == "--child") {
    return run_child(argv[2], std::stoull(argv[3]), std::stoi(argv[4]));
  }
  long kills = 100;
  long max_delay_ms = 40;
  std::uint64_t seed = std::random_device{}();
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view flag = argv[i];
    if (flag == "--kills")
      kills = std::stol(argv[i + 1]);
    else if (flag == "--seed")
      seed = std::stoull(argv[i + 1]);
    else if (flag == "--max-delay-ms")
      max_delay_ms = std::stol(argv[i + 1]);
    else
      die("unknown option " + std::string(flag));
  }
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  return run_parent(kills, seed, std::max(max_delay_ms, 1L) * 1000, self.c_str());
}
