/*
 * Sits between SQLite and the platform's own file layer and makes chosen reads, writes or syncs
 * fail. Installing it registers a wrapper as SQLite's default VFS, so connections opened
 * afterwards without naming a VFS pass through it. File calls are forwarded to the real VFS, but
 * reads, writes, truncations and syncs first ask a shared counter and the armed plan whether to
 * report an error instead. Install first, then arm, run the database work, read the counts, and
 * disarm; counts, plan and flags are global to the process.
 */
#include "fault_vfs.hpp"

#include <sqlite3.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace arkvale::reliability {
namespace {

std::atomic<bool> armed{false};
FaultPlan plan;
// Indexed by the numeric value of FaultOp, so its values must stay within 0 to 2.
std::atomic<long> counts[3];
// A running total that arming does not reset; take the difference of two readings to get the
// figure for one sweep.
std::atomic<long> injected{0};
// Set once a non-sticky plan has delivered its single fault; arming clears it.
std::atomic<bool> fired{false};

sqlite3_vfs* real_vfs = nullptr;
// SQLite keeps a pointer to this struct after registration, so it must live as long as the
// process.
sqlite3_vfs shim_vfs;

// The shim's file: its own header, then the real file's state.
struct FaultFile {
  // Must stay the first member: SQLite passes a sqlite3_file pointer, which cast() reinterprets as
  // the whole FaultFile.
  sqlite3_file base;
  // The real file's state starts right behind this header, in the extra bytes that szOsFile asks
  // SQLite to allocate.
  sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
};
FaultFile* cast(sqlite3_file* f) { return reinterpret_cast<FaultFile*>(f); }

// Counts the operation; a non-zero return is the fault to report instead of doing it.
int fault_for(FaultOp op) {
  // Counts even while disarmed. n is the number of earlier operations of this kind: with after =
  // 2, the operations numbered 0 and 1 pass and number 2 is the first to fail.
  const long n = counts[static_cast<int>(op)]++;
  if (!armed.load() || plan.op != op || n < plan.after) return SQLITE_OK;
  // exchange returns the old value, so the first caller gets the fault and later ones pass; a
  // sticky plan skips this test and keeps failing.
  if (!plan.sticky && fired.exchange(true)) return SQLITE_OK;
  ++injected;
  return plan.code;
}

int x_close(sqlite3_file* f) {
  sqlite3_file* real = cast(f)->real();
  return real->pMethods ? real->pMethods->xClose(real) : SQLITE_OK;
}
int x_read(sqlite3_file* f, void* buf, int amount, sqlite3_int64 offset) {
  if (const int e = fault_for(FaultOp::Read)) return e;
  return cast(f)->real()->pMethods->xRead(cast(f)->real(), buf, amount, offset);
}
int x_write(sqlite3_file* f, const void* buf, int amount, sqlite3_int64 offset) {
  if (const int e = fault_for(FaultOp::Write)) return e;
  return cast(f)->real()->pMethods->xWrite(cast(f)->real(), buf, amount, offset);
}
// Shares the write counter, so a write plan can strike here. A plain write error is renamed to the
// truncate error, while other codes, such as SQLITE_FULL, pass unchanged.
int x_truncate(sqlite3_file* f, sqlite3_int64 size) {
  // A truncation changes the file like a write does.
  if (const int e = fault_for(FaultOp::Write)) return e == SQLITE_IOERR_WRITE ? SQLITE_IOERR_TRUNCATE : e;
  return cast(f)->real()->pMethods->xTruncate(cast(f)->real(), size);
}
int x_sync(sqlite3_file* f, int flags) {
  if (const int e = fault_for(FaultOp::Sync)) return e;
  return cast(f)->real()->pMethods->xSync(cast(f)->real(), flags);
}
// From here on the file methods forward without counting, so size queries, locks and shared memory
// keep working while the plan is failing reads, writes or syncs.
int x_file_size(sqlite3_file* f, sqlite3_int64* size) {
  return cast(f)->real()->pMethods->xFileSize(cast(f)->real(), size);
}
int x_lock(sqlite3_file* f, int level) { return cast(f)->real()->pMethods->xLock(cast(f)->real(), level); }
int x_unlock(sqlite3_file* f, int level) { return cast(f)->real()->pMethods->xUnlock(cast(f)->real(), level); }
int x_check_reserved_lock(sqlite3_file* f, int* out) {
  return cast(f)->real()->pMethods->xCheckReservedLock(cast(f)->real(), out);
}
int x_file_control(sqlite3_file* f, int op, void* arg) {
  return cast(f)->real()->pMethods->xFileControl(cast(f)->real(), op, arg);
}
int x_sector_size(sqlite3_file* f) { return cast(f)->real()->pMethods->xSectorSize(cast(f)->real()); }
int x_device_characteristics(sqlite3_file* f) {
  return cast(f)->real()->pMethods->xDeviceCharacteristics(cast(f)->real());
}
int x_shm_map(sqlite3_file* f, int page, int size, int extend, void volatile** out) {
  return cast(f)->real()->pMethods->xShmMap(cast(f)->real(), page, size, extend, out);
}
int x_shm_lock(sqlite3_file* f, int offset, int n, int flags) {
  return cast(f)->real()->pMethods->xShmLock(cast(f)->real(), offset, n, flags);
}
void x_shm_barrier(sqlite3_file* f) { cast(f)->real()->pMethods->xShmBarrier(cast(f)->real()); }
int x_shm_unmap(sqlite3_file* f, int remove) { return cast(f)->real()->pMethods->xShmUnmap(cast(f)->real(), remove); }

// Version 2: shared memory for the write-ahead log, no memory-mapped reads
// (which would bypass xRead).
const sqlite3_io_methods kMethods = {
    2,
    x_close,
    x_read,
    x_write,
    x_truncate,
    x_sync,
    x_file_size,
    x_lock,
    x_unlock,
    x_check_reserved_lock,
    x_file_control,
    x_sector_size,
    x_device_characteristics,
    x_shm_map,
    x_shm_lock,
    x_shm_barrier,
    x_shm_unmap,
    nullptr,
    nullptr,
};

// Opening is not counted as an operation. The real VFS is passed in place of the shim because its
// methods expect their own struct.
int x_open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* out_flags) {
  FaultFile* file = cast(f);
  file->base.pMethods = nullptr;
  const int rc = real_vfs->xOpen(real_vfs, name, file->real(), flags, out_flags);
  // SQLite calls xClose only when pMethods is set, so set it only for an opened file.
  if (file->real()->pMethods) file->base.pMethods = &kMethods;
  return rc;
}
int x_delete(sqlite3_vfs*, const char* name, int sync_dir) { return real_vfs->xDelete(real_vfs, name, sync_dir); }
int x_access(sqlite3_vfs*, const char* name, int flags, int* out) {
  return real_vfs->xAccess(real_vfs, name, flags, out);
}
int x_full_pathname(sqlite3_vfs*, const char* name, int n, char* out) {
  return real_vfs->xFullPathname(real_vfs, name, n, out);
}
void* x_dl_open(sqlite3_vfs*, const char* name) { return real_vfs->xDlOpen(real_vfs, name); }
void x_dl_error(sqlite3_vfs*, int n, char* out) { real_vfs->xDlError(real_vfs, n, out); }
void (*x_dl_sym(sqlite3_vfs*, void* handle, const char* name))(void) {
  return real_vfs->xDlSym(real_vfs, handle, name);
}
void x_dl_close(sqlite3_vfs*, void* handle) { real_vfs->xDlClose(real_vfs, handle); }
int x_randomness(sqlite3_vfs*, int n, char* out) { return real_vfs->xRandomness(real_vfs, n, out); }
int x_sleep(sqlite3_vfs*, int us) { return real_vfs->xSleep(real_vfs, us); }
int x_current_time(sqlite3_vfs*, double* out) { return real_vfs->xCurrentTime(real_vfs, out); }
int x_get_last_error(sqlite3_vfs*, int n, char* out) { return real_vfs->xGetLastError(real_vfs, n, out); }
int x_current_time_int64(sqlite3_vfs*, sqlite3_int64* out) { return real_vfs->xCurrentTimeInt64(real_vfs, out); }

}  // namespace

void fault_vfs_install() {
  static std::once_flag once;
  // Runs once only: a second pass would find the shim as the default VFS and make it forward to
  // itself without end.
  std::call_once(once, [] {
    real_vfs = sqlite3_vfs_find(nullptr);
    // Version 2 is the first with xCurrentTimeInt64, which the shim forwards without a null check.
    if (real_vfs == nullptr || real_vfs->iVersion < 2) std::abort();
    shim_vfs = sqlite3_vfs{};
    shim_vfs.iVersion = 2;
    // Room for both parts of a file: the shim's header and whatever the real VFS needs.
    shim_vfs.szOsFile = static_cast<int>(sizeof(FaultFile)) + real_vfs->szOsFile;
    shim_vfs.mxPathname = real_vfs->mxPathname;
    shim_vfs.zName = "arkvale-fault";
    shim_vfs.xOpen = x_open;
    shim_vfs.xDelete = x_delete;
    shim_vfs.xAccess = x_access;
    shim_vfs.xFullPathname = x_full_pathname;
    shim_vfs.xDlOpen = x_dl_open;
    shim_vfs.xDlError = x_dl_error;
    shim_vfs.xDlSym = x_dl_sym;
    shim_vfs.xDlClose = x_dl_close;
    shim_vfs.xRandomness = x_randomness;
    shim_vfs.xSleep = x_sleep;
    shim_vfs.xCurrentTime = x_current_time;
    shim_vfs.xGetLastError = x_get_last_error;
    shim_vfs.xCurrentTimeInt64 = x_current_time_int64;
    if (sqlite3_vfs_register(&shim_vfs, /*makeDflt=*/1) != SQLITE_OK) std::abort();
  });
}

void fault_vfs_arm(const FaultPlan& p) {
  // Disarmed first, so that an operation starting meanwhile does not consult a half-written plan;
  // armed again only once the flag and counts are reset.
  armed = false;
  plan = p;
  fired = false;
  fault_vfs_reset_counts();
  armed = true;
}

void fault_vfs_disarm() { armed = false; }

// Includes operations that were answered with a fault. An armed plan whose after is never reached
// therefore measures how many operations a session makes.
long fault_vfs_count(FaultOp op) { return counts[static_cast<int>(op)].load(); }

void fault_vfs_reset_counts() {
  for (auto& c : counts) c = 0;
}

long fault_vfs_injected() { return injected.load(); }

}  // namespace arkvale::reliability
