// What the desktop shell's file services ask of the core: encrypted backup and
// restore, plain export, and the writer of the JSON strings they answer with.
// None of these is a command of the dispatcher: only the shell calls them, with
// a path the user chose in the system's file dialog, so the page can never name
// a file to read or write.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "arkvale/errors.hpp"

namespace arkvale {

class AppState;

// The name offered in the save dialog: arkvale-backup-YYYYMMDD.arkvale (local date).
[[nodiscard]] std::string default_backup_name();

// Writes a consistent copy of the vault file to target (mode 0600; an existing
// file is replaced only once the copy is complete). Needs the unlocked vault.
[[nodiscard]] Status backup_vault(AppState& state, const std::filesystem::path& target);

// Opens the backup at source read-only, checks its master password, reads its
// entries with its own data key and merges them like an import (duplicates
// skipped, all or none). The result object as import_entries gives it. The
// password is copied into a buffer wiped after use; the caller wipes its own.
[[nodiscard]] Result<std::string> restore_vault(AppState& state, const std::filesystem::path& source,
                                                std::string_view backup_password);

// Writes export_data's text to target (mode 0600, replaced only when complete).
[[nodiscard]] Status export_plain(AppState& state, const std::filesystem::path& target);

// Appends text as a JSON string literal (standard escaping, non-ASCII as is);
// Serialize when text is not valid UTF-8.
[[nodiscard]] Status append_json_string(std::string& out, std::string_view text);

}  // namespace arkvale
