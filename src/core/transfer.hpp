// Moving passwords in and out of the vault: import of other managers' files,
// change of the master password, encrypted backup and restore, plain export.
//
// import_entries and change_master_password are commands of the dispatcher.
// The functions that take a file path are not: only the desktop shell calls
// them, with a path that the user chose in the system's file dialog, so the
// page can never name a file to read or write.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "arkvale/commands.hpp"
#include "crypto.hpp"
#include "arkvale/errors.hpp"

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

// The name offered in the save dialog: arkvale-backup-YYYYMMDD.arkvale (local date).
[[nodiscard]] std::string default_backup_name();

// Writes a consistent copy of the vault file to target (mode 0600; an existing
// file is replaced only once the copy is complete). Needs the unlocked vault.
[[nodiscard]] Status backup_vault(AppState& state, const std::filesystem::path& target);

// Opens the backup at source read-only, checks its master password, reads its
// entries with its own data key and merges them like an import (duplicates
// skipped, all or none). The result object as import_entries gives it.
[[nodiscard]] Result<std::string> restore_vault(AppState& state, const std::filesystem::path& source,
                                                const SecretBytes& backup_password);

// Writes export_data's text to target (mode 0600, replaced only when complete).
[[nodiscard]] Status export_plain(AppState& state, const std::filesystem::path& target);

}  // namespace arkvale
