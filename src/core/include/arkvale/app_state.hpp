// AppState: the core's one shared state, the record store and the vault's key
// slot, made once at start-up and handed to every command (commands.hpp).
#pragma once

#include <filesystem>
#include <memory>

#include "arkvale/errors.hpp"

namespace arkvale {

class Database;
class Vault;

class AppState {
 public:
  AppState(std::unique_ptr<Database> db, std::unique_ptr<Vault> vault) noexcept;
  ~AppState();
  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;

  [[nodiscard]] Database& db() noexcept { return *db_; }
  [[nodiscard]] Vault& vault() noexcept { return *vault_; }

 private:
  std::unique_ptr<Database> db_;
  std::unique_ptr<Vault> vault_;
};

// Opens (creating if needed, with the full schema) the vault database file at
// db_file and returns the state with an empty key slot: the vault starts locked.
// On failure the error is the Database-kind AppError of the open.
[[nodiscard]] Result<std::unique_ptr<AppState>> open_app_state(const std::filesystem::path& db_file);

}  // namespace arkvale
