// A bad disk for SQLite: a VFS that passes everything to the platform's own
// VFS and, once armed, fails writes, syncs or reads after a given number of
// them. Installed as the default VFS, so every connection the core opens goes
// through it without the core knowing.
#pragma once

namespace arkvale::reliability {

enum class FaultOp { Write, Sync, Read };

struct FaultPlan {
  FaultOp op = FaultOp::Write;
  long after = 0;      // this many operations of that kind succeed, then the faults start
  int code = 0;        // what the failing operation returns (SQLITE_IOERR_WRITE, SQLITE_FULL, ...)
  bool sticky = true;  // every later operation fails too (a full or dead disk); otherwise only one
};

// Registers the shim as the default VFS (once; later calls do nothing).
void fault_vfs_install();
// Starts counting from zero under the plan; disarm() ends the faults.
void fault_vfs_arm(const FaultPlan& plan);
void fault_vfs_disarm();
// Operations of a kind since the last arm() or reset_counts(); faults injected since install.
long fault_vfs_count(FaultOp op);
void fault_vfs_reset_counts();
long fault_vfs_injected();

}  // namespace arkvale::reliability
