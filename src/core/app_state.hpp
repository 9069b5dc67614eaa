// AppState: the record store and the key slot, shared by every command.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

#include "crypto.hpp"
#include "db.hpp"
#include "errors.hpp"

namespace arkvale {

// The data key while the vault is unlocked; empty means locked. Every member is
// guarded by `mutex`, which is held only to read, copy, fill or empty the slot
// (and, by the wipe and by setup, around their store operations: key slot
// first, connection second).
struct KeySlot {
  std::mutex mutex;
  std::optional<SecretBytes> key;
  // Counts wipes, so that an unlock that read the master-key row before a wipe
  // does not put the wiped vault's data key back into the slot.
  std::uint64_t wipes = 0;
};

class AppState {
 public:
  AppState(std::unique_ptr<Database> db, const KdfParams& kdf) : db_(std::move(db)), kdf_(kdf) {}

  [[nodiscard]] Database& db() noexcept { return *db_; }
  [[nodiscard]] KeySlot& key_slot() noexcept { return slot_; }
  // Argon2id costs of the key-encryption key and of new verifiers.
  [[nodiscard]] const KdfParams& kdf() const noexcept { return kdf_; }

  // A copy of the data key, or AppLocked. The slot's mutex is held only while copying.
  [[nodiscard]] Result<SecretBytes> get_data_key();

 private:
  std::unique_ptr<Database> db_;
  KeySlot slot_;
  KdfParams kdf_;
};

// Opens (creating if needed, with the full schema) the vault database file at
// db_file and returns the state with an empty key slot: the vault starts locked.
// On failure the error is the Database-kind AppError of the open.
[[nodiscard]] Result<std::unique_ptr<AppState>> open_app_state(const std::filesystem::path& db_file);
// The same with other Argon2id costs: cheap ones keep tests fast.
[[nodiscard]] Result<std::unique_ptr<AppState>> open_app_state(const std::filesystem::path& db_file,
                                                              const KdfParams& kdf);

}  // namespace arkvale
