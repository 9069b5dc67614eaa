// AppState: the record store and the vault's key slot, shared by every command.
#pragma once

#include <filesystem>
#include <memory>

#include "crypto.hpp"
#include "db.hpp"
#include "errors.hpp"
#include "vault.hpp"

namespace arkvale {

class AppState {
 public:
  AppState(std::unique_ptr<Database> db, const KdfParams& kdf) : db_(std::move(db)), vault_(kdf) {}

  [[nodiscard]] Database& db() noexcept { return *db_; }
  [[nodiscard]] Vault& vault() noexcept { return vault_; }

 private:
  std::unique_ptr<Database> db_;
  Vault vault_;
};

// Opens (creating if needed, with the full schema) the vault database file at
// db_file and returns the state with an empty key slot: the vault starts locked.
// On failure the error is the Database-kind AppError of the open.
[[nodiscard]] Result<std::unique_ptr<AppState>> open_app_state(const std::filesystem::path& db_file);
// The same with other Argon2id costs: cheap ones keep tests fast.
[[nodiscard]] Result<std::unique_ptr<AppState>> open_app_state(const std::filesystem::path& db_file,
                                                              const KdfParams& kdf);

}  // namespace arkvale
