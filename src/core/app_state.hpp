// AppState: the record store and the key slot, shared by every command.
#pragma once

#include <filesystem>
#include <memory>

#include "errors.hpp"

namespace arkvale {

class AppState;  // defined below by the core (Database + KeySlot)

// Opens (creating if needed, with the full schema) the vault database file at
// db_file and returns the state with an empty key slot: the vault starts locked.
// On failure the error is the Database-kind AppError of the open.
[[nodiscard]] Result<std::unique_ptr<AppState>> open_app_state(const std::filesystem::path& db_file);

}  // namespace arkvale
