// Moving passwords in and out of the vault: import of other managers' files,
// change of the master password, encrypted backup and restore, plain export.
//
// import_entries and change_master_password are commands of the dispatcher;
// the file functions the shell calls are in arkvale/file_transfer.hpp.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "arkvale/commands.hpp"
#include "arkvale/errors.hpp"
#include "arkvale/file_transfer.hpp"
#include "crypto.hpp"

namespace arkvale {

class AppState;

// The dispatcher's commands of this file ("import_entries", "change_master_password").
[[nodiscard]] bool is_transfer_command(std::string_view name) noexcept;
// Runs one of them; nullopt for any other name.
[[nodiscard]] std::optional<DispatchOutcome> dispatch_transfer(AppState& state, std::string_view command,
                                                               std::string_view args_json);

// Reads content in format and merges its items into the vault (all or none;
// nothing on a dry run). The result object as compact JSON text: format,
// total, imported, duplicates, skipped [{item, reason}], by_category.
[[nodiscard]] Result<std::string> import_entries(AppState& state, std::string_view content, std::string_view format,
                                                 bool dry_run);

// Replaces the master-key row (new salt, verifier and sealed data key) in one
// transaction; the data key and the entries stay as they are.
[[nodiscard]] Status change_master_password(AppState& state, const SecretBytes& old_password,
                                            const SecretBytes& new_password);

}  // namespace arkvale
