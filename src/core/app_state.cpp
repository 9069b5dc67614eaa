#include "app_state.hpp"

namespace arkvale {

Result<std::unique_ptr<AppState>> open_app_state(const std::filesystem::path& db_file) {
  return open_app_state(db_file, kVaultKdf);
}

Result<std::unique_ptr<AppState>> open_app_state(const std::filesystem::path& db_file, const KdfParams& kdf) {
  auto db = Database::open(db_file);
  if (!db) return std::move(db).error();
  return std::make_unique<AppState>(std::move(db).value(), kdf);
}

}  // namespace arkvale
