#include "run.hpp"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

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

std::optional<int> setup(Platform& platform, Bridge& bridge, Session& session) {
  const std::optional<std::filesystem::path> dir = platform.app_data_dir();
  if (!dir) return fatal(kFatalNoDataDir, "no per-user data folder");

  // A failure here is not reported by itself: opening the database tells.
  std::error_code ignored;
  std::filesystem::create_directories(*dir, ignored);

  const std::filesystem::path db_file = *dir / kDatabaseFileName;
  Result<VaultLock> lock = VaultLock::acquire(db_file);
  if (!lock) return fatal(kFatalDatabase, lock.error().detail());
  session.lock.emplace(std::move(lock).value());

  Result<std::unique_ptr<AppState>> state = open_app_state(db_file);
  if (!state) {
    const AppError& error = state.error();
    return fatal(kFatalDatabase, error.detail().empty() ? error.message() : error.detail());
  }
  session.state = std::move(state).value();
  bridge.attach_state(*session.state);
  return std::nullopt;
}

}  // namespace

int run() {
  if (const Status hardened = Platform::harden_process(); !hardened) return fatal(kFatalBuild, hardened.error().detail());

  // Declared first so that it outlives the workers that use it.
  Session session;

  Platform platform;                  // the application builder
  platform.enable_link_handler();     // URL opener, with the link handler on
  WorkerPool pool(kWorkerThreads);    // core commands run here, off the GUI thread
  Bridge bridge(platform, pool);      // clipboard and URL services + core dispatcher
  LockFlow locking(platform, bridge); // every lock starts the page over

  Platform::Hooks hooks;
  hooks.setup = [&] { return setup(platform, bridge, session); };
  hooks.request = [&bridge](PageRequest request, ReplyFn reply) { bridge.handle(std::move(request), std::move(reply)); };
  hooks.lock = [&locking] { locking.lock(); };

  if (const Status built = platform.build(); !built) return fatal(kFatalBuild, built.error().detail());
  return platform.run(std::move(hooks));
}

}  // namespace arkvale
