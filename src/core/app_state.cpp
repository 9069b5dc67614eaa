/*
 * Builds the state that commands share by opening the database first, so a failed open returns its
 * error before any vault is made.
 */
#include "arkvale/app_state.hpp"

#include "db.hpp"
#include "vault.hpp"

namespace arkvale {

AppState::AppState(std::unique_ptr<Database> db, std::unique_ptr<Vault> vault) noexcept
    : db_(std::move(db)), vault_(std::move(vault)) {}
// Defaulted here, where Database and Vault are complete types, as unique_ptr needs to delete them.
AppState::~AppState() = default;

Result<std::unique_ptr<AppState>> open_app_state(const std::filesystem::path& db_file) {
  return open_app_state(db_file, kVaultKdf);
}

Result<std::unique_ptr<AppState>> open_app_state(const std::filesystem::path& db_file, const KdfParams& kdf) {
  ARKVALE_TRY_ASSIGN(db, Database::open(db_file));
  return std::make_unique<AppState>(std::move(db), std::make_unique<Vault>(kdf));
}

}  // namespace arkvale
