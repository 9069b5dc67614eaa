// The key slot: the data key while the vault is unlocked (empty means locked)
// and the count of wipes, under one mutex. The mutex is held only to read,
// copy, fill or empty the slot, and around the two store operations that must
// be one step with the slot: setup's check-and-save and the wipe. Lock order:
// the slot first, the connection lock of Database second.
//
// A write sealed with a copy of the key must not land once that key has been
// wiped: it checks, under the connection lock, that no wipe has happened since
// its copy was taken (check_unwiped_since). The wipe counts itself before it
// takes the connection lock, so a write either runs before the wipe's delete
// (and is deleted with the rest) or sees the count changed.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "arkvale/app_state.hpp"
#include "arkvale/errors.hpp"
#include "crypto.hpp"

namespace arkvale {

class Vault {
 public:
  explicit Vault(const KdfParams& kdf) : kdf_(kdf) {}
  Vault(const Vault&) = delete;
  Vault& operator=(const Vault&) = delete;

  // Argon2id costs of the key-encryption key and of new verifiers.
  [[nodiscard]] const KdfParams& kdf() const noexcept { return kdf_; }

  // A copy of the data key for one command to use without holding any lock,
  // and the number of wipes when it was taken.
  struct KeyCopy {
    SecretBytes key;
    std::uint64_t wipes = 0;
  };
  // The copy, or AppLocked.
  [[nodiscard]] Result<KeyCopy> copy_key() const;
  // AppLocked when the vault has been wiped since a copy taken at `wipes_seen`.
  // Takes no lock: writes call it under the connection lock (taking the slot
  // there would invert the lock order).
  [[nodiscard]] Status check_unwiped_since(std::uint64_t wipes_seen) const;
  [[nodiscard]] bool is_unlocked() const;
  // The number of wipes so far while the vault is unlocked, or AppLocked: for a
  // command that reads the store without the key and checks
  // check_unwiped_since under the connection lock before it does.
  [[nodiscard]] Result<std::uint64_t> wipes_if_unlocked() const;
  // Empties the slot: the vault is locked.
  void clear();

  // The number of wipes so far. Unlock reads it before it reads the master-key
  // row and hands it to fill_unless_wiped.
  [[nodiscard]] std::uint64_t wipes() const;
  // Puts key into the slot, replacing any key there, unless the vault has been
  // wiped since `wipes_seen` was read (that row is gone): then false, slot untouched.
  [[nodiscard]] bool fill_unless_wiped(std::uint64_t wipes_seen, SecretBytes key);
  // Runs save (its own check and its write) while holding the slot, so that no
  // other setup, unlock or wipe comes between; on success the slot takes key.
  [[nodiscard]] Status save_and_fill(const std::function<Status()>& save, SecretBytes key);
  // Empties the slot, counts a wipe and runs the store's wipe, all under the slot.
  [[nodiscard]] Status wipe(const std::function<Status()>& store_wipe);

  // For tests: runs after every copy_key, outside the slot's mutex, where a
  // command holds its copy of the key and has not written with it yet. Set it
  // before any command runs.
  void set_after_copy_hook_for_tests(std::function<void()> hook) { after_copy_ = std::move(hook); }

 private:
  mutable std::mutex mutex_;
  std::optional<SecretBytes> key_;
  // Counts wipes, so that an unlock that read the master-key row before a wipe
  // does not put the wiped vault's data key back into the slot, and a write
  // sealed under a wiped key does not land. Changed only under the mutex.
  std::atomic<std::uint64_t> wipes_ = 0;
  const KdfParams kdf_;
  std::function<void()> after_copy_;
};

// open_app_state (arkvale/app_state.hpp) with other Argon2id costs for the
// vault: cheap ones keep tests fast.
[[nodiscard]] Result<std::unique_ptr<AppState>> open_app_state(const std::filesystem::path& db_file,
                                                               const KdfParams& kdf);

}  // namespace arkvale
