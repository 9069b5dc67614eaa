// The page's ways to move data in and out through a file: the shell opens the
// system's file dialog on the main thread and hands the chosen file to the
// core on the worker pool. The page never names a path; a cancelled dialog
// answers null, which the page takes as "nothing done".
#pragma once

#include <string_view>

#include "platform.hpp"
#include "worker_pool.hpp"

namespace arkvale {
class AppState;
}

namespace arkvale::shell {

inline constexpr std::string_view kServiceBackupVault = "backup_vault";
inline constexpr std::string_view kServiceRestoreVault = "restore_vault";
inline constexpr std::string_view kServiceExportPlain = "export_plain";
inline constexpr std::string_view kServiceImportFilePick = "import_file_pick";

[[nodiscard]] bool is_transfer_service(std::string_view name) noexcept;

// Main thread, once start-up has opened the vault.
void run_transfer_service(Platform& platform, WorkerPool& pool, AppState& state, PageRequest request, ReplyFn reply);

}  // namespace arkvale::shell
