/*
 * Puts a counting layer between SQLite and its default VFS, so that a chosen file operation fails,
 * or ends the process, at a chosen step. Files opened once Install has run carry a method table
 * that asks Hit before reads, writes, truncates, syncs and locks, and hands the rest straight to
 * the real file. Arm sets what counts and what happens; Hit counts and decides, and Failure picks
 * the SQLite code. The count is shared by the whole process, so steps on a database and on its
 * journal form one sequence.
 */
#include "faults/fault_vfs.h"

#include <atomic>
#include <cstring>

#include <sqlite3.h>
#include <unistd.h>

#include "faults/vfs_shim.h"

namespace faultvfs {

namespace {

std::atomic<unsigned> armedMask{0};
std::atomic<long> nthStep{0};
std::atomic<long> seen{0};
std::atomic<bool> fired{false};
std::atomic<bool> sticky{false};
Action action = Action::kIoError;
sqlite3_vfs* real = nullptr;

// Whether this step is the one to fail; counts the step when its kind is armed.
bool Hit(Step step) {
    // Kinds outside the mask do not advance the count: with only kWrite armed, step 2 is the
    // second write, however many syncs lie between.
    if ((armedMask.load() & step) == 0) return false;
    const long n = ++seen;
    // With nthStep 3, steps 1 and 2 pass and 3 fails; step 4 passes again unless sticky.
    if (sticky ? n < nthStep.load() : n != nthStep.load()) return false;
    fired = true;
    // Ends before the step is performed and without running destructors, so SQLite cannot roll
    // back or tidy its journal. CutOffAt in the step tests looks for this 137.
    if (action == Action::kKill) _exit(137);
    return true;
}

// An action that does not suit the step falls back to the caller's I/O error: kDiskFull on a sync
// gives SQLITE_IOERR_FSYNC.
int Failure(Step step, int ioError) {
    if (action == Action::kDiskFull && (step == kWrite || step == kTruncate)) return SQLITE_FULL;
    if (action == Action::kBusy && step == kLock) return SQLITE_BUSY;
    return ioError;
}

struct FaultFile {
    // Must stay first: SQLite passes this address back and Real casts it to FaultFile.
    sqlite3_file base;
    sqlite3_file* real;  // the real VFS's file, right behind this struct
};

sqlite3_file* Real(sqlite3_file* file) { return reinterpret_cast<FaultFile*>(file)->real; }

int Close(sqlite3_file* f) { return Real(f)->pMethods->xClose(Real(f)); }
int Read(sqlite3_file* f, void* buffer, int amount, sqlite3_int64 offset) {
    if (Hit(kRead)) return Failure(kRead, SQLITE_IOERR_READ);
    return Real(f)->pMethods->xRead(Real(f), buffer, amount, offset);
}
int Write(sqlite3_file* f, const void* buffer, int amount, sqlite3_int64 offset) {
    if (Hit(kWrite)) return Failure(kWrite, SQLITE_IOERR_WRITE);
    return Real(f)->pMethods->xWrite(Real(f), buffer, amount, offset);
}
int Truncate(sqlite3_file* f, sqlite3_int64 size) {
    if (Hit(kTruncate)) return Failure(kTruncate, SQLITE_IOERR_TRUNCATE);
    return Real(f)->pMethods->xTruncate(Real(f), size);
}
int Sync(sqlite3_file* f, int flags) {
    if (Hit(kSync)) return Failure(kSync, SQLITE_IOERR_FSYNC);
    return Real(f)->pMethods->xSync(Real(f), flags);
}
int FileSize(sqlite3_file* f, sqlite3_int64* size) { return Real(f)->pMethods->xFileSize(Real(f), size); }
int Lock(sqlite3_file* f, int level) {
    if (Hit(kLock)) return Failure(kLock, SQLITE_IOERR_LOCK);
    return Real(f)->pMethods->xLock(Real(f), level);
}
int Unlock(sqlite3_file* f, int level) { return Real(f)->pMethods->xUnlock(Real(f), level); }
int CheckReservedLock(sqlite3_file* f, int* out) { return Real(f)->pMethods->xCheckReservedLock(Real(f), out); }
int FileControl(sqlite3_file* f, int op, void* arg) { return Real(f)->pMethods->xFileControl(Real(f), op, arg); }
int SectorSize(sqlite3_file* f) { return Real(f)->pMethods->xSectorSize(Real(f)); }
int DeviceCharacteristics(sqlite3_file* f) { return Real(f)->pMethods->xDeviceCharacteristics(Real(f)); }
int ShmMap(sqlite3_file* f, int region, int size, int extend, void volatile** out) {
    return Real(f)->pMethods->xShmMap(Real(f), region, size, extend, out);
}
int ShmLock(sqlite3_file* f, int offset, int n, int flags) {
    return Real(f)->pMethods->xShmLock(Real(f), offset, n, flags);
}
void ShmBarrier(sqlite3_file* f) { Real(f)->pMethods->xShmBarrier(Real(f)); }
int ShmUnmap(sqlite3_file* f, int deleteFlag) { return Real(f)->pMethods->xShmUnmap(Real(f), deleteFlag); }
// Memory-mapped reads would bypass Read: none are offered, so every read is a step.
int Fetch(sqlite3_file*, sqlite3_int64, int, void** out) {
    *out = nullptr;
    // A null page with SQLITE_OK makes SQLite fall back to xRead.
    return SQLITE_OK;
}
int Unfetch(sqlite3_file* f, sqlite3_int64 offset, void* page) {
    return Real(f)->pMethods->xUnfetch(Real(f), offset, page);
}

const sqlite3_io_methods kMethods = {3,         Close,       Read,      Write,          Truncate,   Sync,
                                     FileSize,  Lock,        Unlock,    CheckReservedLock, FileControl,
                                     SectorSize, DeviceCharacteristics, ShmMap, ShmLock, ShmBarrier,
                                     ShmUnmap,  Fetch,       Unfetch};

int Open(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags) {
    auto* shim = reinterpret_cast<FaultFile*>(file);
    // SQLite calls xClose whenever pMethods is set, even after a failed open, so an injected
    // failure must leave it null.
    shim->base.pMethods = nullptr;
    shim->real = reinterpret_cast<sqlite3_file*>(shim + 1);
    if (Hit(kOpen)) return SQLITE_CANTOPEN;
    const int rc = real->xOpen(real, name, shim->real, flags, outFlags);
    // Follows the real file rather than rc, so that a failed open which still needs closing gets
    // closed.
    if (shim->real->pMethods) shim->base.pMethods = &kMethods;
    return rc;
}
int Delete(sqlite3_vfs*, const char* name, int syncDir) {
    if (Hit(kDelete)) return Failure(kDelete, SQLITE_IOERR_DELETE);
    return real->xDelete(real, name, syncDir);
}

sqlite3_vfs shim;

}  // namespace

void Install() {
    // A second run would find this shim as the default and make it forward to itself.
    if (real) return;
    real = sqlite3_vfs_find(nullptr);
    vfsshim::PassThrough(&shim, real, static_cast<int>(sizeof(FaultFile)), "merovin-faults");
    shim.xOpen = Open;
    shim.xDelete = Delete;
    sqlite3_vfs_register(&shim, 1);
}

void Arm(unsigned mask, long nth, Action what, bool fromThenOn) {
    // Cleared first and set last, so that a step beginning meanwhile finds nothing armed.
    armedMask = 0;
    action = what;
    sticky = fromThenOn;
    seen = 0;
    fired = false;
    nthStep = nth;
    armedMask = mask;
}

// Leaves the count and the fired flag readable until the next Arm.
void Disarm() { armedMask = 0; }

long StepsSeen() { return seen.load(); }
bool Fired() { return fired.load(); }

}  // namespace faultvfs
