#include "run.hpp"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#ifdef __GLIBC__
#include <malloc.h>  // mallopt
#endif

#include "arkvale/app_state.hpp"
#include "bridge.hpp"
#include "config.hpp"
#include "lock_flow.hpp"
#include "platform.hpp"
#include "vault_lock.hpp"
#include "worker_pool.hpp"

namespace arkvale {

namespace {

using namespace shell;

// Two threads: enough that a second request is not stuck behind a key
// derivation, few enough for a small machine.
constexpr std::size_t kWorkerThreads = 2;

int fatal(std::string_view message, std::string_view description) {
  std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(message.size()), message.data(),
               static_cast<int>(description.size()), description.data());
  std::fflush(stderr);
  return EXIT_FAILURE;
}

// What the setup step creates; it lives until the process ends.
struct Session {
  std::optional<VaultLock> lock;
  std::unique_ptr<AppState> state;
};

struct OpenedVault {
  VaultLock lock;
  std::unique_ptr<AppState> state;
};

// Worker thread: the vault's lock and the database, created on a first start.
Result<OpenedVault> open_vault(const std::filesystem::path& dir) {
  // A failure here is not reported by itself: opening the database tells.
  std::error_code ignored;
  std::filesystem::create_directories(dir, ignored);

  const std::filesystem::path db_file = dir / kDatabaseFileName;
  Result<VaultLock> lock = VaultLock::acquire(db_file);
  if (!lock) return lock.error();
  Result<std::unique_ptr<AppState>> state = open_app_state(db_file);
  if (!state) return state.error();
  return OpenedVault{std::move(lock).value(), std::move(state).value()};
}

// Opening the vault (SQLite's file creation and fsyncs on a first start, the
// schema check on every start) runs on a worker while the window and the page
// come up; the page's requests wait in the bridge until it is open. A failure
// stops the program as before.
std::optional<int> setup(Platform& platform, WorkerPool& pool, Bridge& bridge, Session& session) {
  const std::optional<std::filesystem::path> dir = platform.app_data_dir();
  if (!dir) return fatal(kFatalNoDataDir, "no per-user data folder");

  pool.submit([&platform, &bridge, &session, dir = *dir] {
    auto opened = std::make_shared<Result<OpenedVault>>(open_vault(dir));
    platform.post_to_main([&platform, &bridge, &session, opened] {
      if (!*opened) {
        const AppError& error = opened->error();
        platform.stop(fatal(kFatalDatabase, error.detail().empty() ? error.message() : error.detail()));
        return;
      }
      OpenedVault& vault = opened->value();
      session.lock.emplace(std::move(vault.lock));
      session.state = std::move(vault.state);
      bridge.attach_state(*session.state);
    });
  });
  return std::nullopt;
}

// Blocks of 1 MiB and more come straight from the system and go straight back.
// By default glibc raises that threshold after the first such block is freed
// (up to 32 MiB), and then every thread that ran a key derivation (19 MiB) or
// built a large vault's list keeps that much in its own arena for good: 19 MiB
// more for each of them after the first unlock.
void return_large_blocks() {
#ifdef __GLIBC__
  // On failure glibc keeps its default, which only costs memory.
  static_cast<void>(mallopt(M_MMAP_THRESHOLD, 1 << 20));
#endif
}

}  // namespace

int run() {
  return_large_blocks();
  if (const Status hardened = Platform::harden_process(); !hardened)
    return fatal(kFatalBuild, hardened.error().detail());

  // Declared first so that it outlives the workers that use it.
  Session session;

  Platform platform;                   // the application builder
  platform.enable_link_handler();      // URL opener, with the link handler on
  WorkerPool pool(kWorkerThreads);     // core commands run here, off the GUI thread
  Bridge bridge(platform, pool);       // clipboard and URL services + core dispatcher
  LockFlow locking(platform, bridge);  // every lock starts the page over

  Platform::Hooks hooks;
  hooks.setup = [&] { return setup(platform, pool, bridge, session); };
  hooks.request = [&bridge](PageRequest request, ReplyFn reply) {
    bridge.handle(std::move(request), std::move(reply));
  };
  hooks.lock = [&locking] { locking.lock(); };
  hooks.question_limit = [&bridge] { return bridge.view_state().question_limit(); };

  if (const Status built = platform.build(); !built) return fatal(kFatalBuild, built.error().detail());
  return platform.run(std::move(hooks));
}

}  // namespace arkvale
