/*
 * Passes SQLite's file calls on to the default VFS and turns chosen ones into errors. Install puts
 * the shim in front; after that, Open gives an opened file the shim's method table, whose Write,
 * Truncate, Sync and Lock, like Delete, ask Fails first and reach the base only when it says no.
 * The other calls are plain forwards and do not count as steps. The armed fault is one set of
 * globals for all files and connections, so a count runs across a database and its journal alike.
 * Connections opened before Install are not seen.
 */
#include "faultvfs/fault_vfs.h"

#include <sqlite3.h>

#include <atomic>
#include <cstddef>

namespace faultvfs {
namespace {

sqlite3_vfs* gBase = nullptr;
// SQLite keeps the pointer it is given at registration, so this must live as long as the process.
sqlite3_vfs gVfs;
std::atomic<bool> gArmed{false};
std::atomic<int> gStep{0};
// Matching steps still to come, the failing one included.
std::atomic<int> gLeft{0};
std::atomic<int> gCode{SQLITE_IOERR};
std::atomic<bool> gSticky{false};
std::atomic<bool> gFired{false};

// The shim's file: its own methods, then the base VFS's file.
struct File {
    // Must stay first: SQLite sees this object as an sqlite3_file, whose first member is the
    // method table pointer.
    const sqlite3_io_methods* methods;
    // Points into the same block of memory, just behind this struct, so it is not freed on its
    // own.
    sqlite3_file* real;
};

sqlite3_file* Real(sqlite3_file* file) { return reinterpret_cast<File*>(file)->real; }

// True when this step is to fail; *rc is then its code.
bool Fails(Step step, int* rc) {
    // Steps of another kind leave before the countdown and do not use it up.
    if (!gArmed || gStep != static_cast<int>(step)) return false;
    if (gFired && gSticky) {
        *rc = gCode;
        return true;
    }
    // With nth 3 the count goes 2, 1, 0 and the third step fails. After a fault that is not
    // sticky, gFired lets the later steps through.
    if (gFired || --gLeft != 0) return false;
    gFired = true;
    *rc = gCode;
    return true;
}

int Close(sqlite3_file* f) { return Real(f)->pMethods->xClose(Real(f)); }
int Read(sqlite3_file* f, void* buffer, int amount, sqlite3_int64 offset) {
    return Real(f)->pMethods->xRead(Real(f), buffer, amount, offset);
}
// A failed step returns before the base is called, so nothing of it reaches the disk; the same
// holds for the other steps that can fail.
int Write(sqlite3_file* f, const void* buffer, int amount, sqlite3_int64 offset) {
    int rc = SQLITE_OK;
    return Fails(Step::Write, &rc) ? rc : Real(f)->pMethods->xWrite(Real(f), buffer, amount, offset);
}
int Truncate(sqlite3_file* f, sqlite3_int64 size) {
    int rc = SQLITE_OK;
    return Fails(Step::Truncate, &rc) ? rc : Real(f)->pMethods->xTruncate(Real(f), size);
}
int Sync(sqlite3_file* f, int flags) {
    int rc = SQLITE_OK;
    return Fails(Step::Sync, &rc) ? rc : Real(f)->pMethods->xSync(Real(f), flags);
}
int FileSize(sqlite3_file* f, sqlite3_int64* size) { return Real(f)->pMethods->xFileSize(Real(f), size); }
int Lock(sqlite3_file* f, int level) {
    int rc = SQLITE_OK;
    return Fails(Step::Lock, &rc) ? rc : Real(f)->pMethods->xLock(Real(f), level);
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
int ShmUnmap(sqlite3_file* f, int drop) { return Real(f)->pMethods->xShmUnmap(Real(f), drop); }

// Version 2: the memory-mapped reads of version 3 are left out, so that SQLite
// reads through xRead and every write goes through xWrite.
const sqlite3_io_methods kMethods = {2,        Close,    Read,   Write,          Truncate,
                                     Sync,     FileSize, Lock,   Unlock,         CheckReservedLock,
                                     FileControl, SectorSize, DeviceCharacteristics, ShmMap,
                                     ShmLock,  ShmBarrier, ShmUnmap, nullptr, nullptr};

// Rounded up to a multiple of 16 to keep the base's file aligned: a File of 8 or 16 bytes gives
// 16, one of 17 would give 32.
constexpr size_t kRealOffset = (sizeof(File) + 15) / 16 * 16;

int Open(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags) {
    auto* shim = reinterpret_cast<File*>(file);
    shim->real = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(file) + kRealOffset);
    shim->methods = nullptr;
    const int rc = gBase->xOpen(gBase, name, shim->real, flags, outFlags);
    // SQLite calls xClose even after a failed open if the methods are set, so the shim's are set
    // exactly when the base's file has some to forward to.
    if (shim->real->pMethods) shim->methods = &kMethods;
    return rc;
}

int Delete(sqlite3_vfs*, const char* name, int syncDir) {
    int rc = SQLITE_OK;
    return Fails(Step::Delete, &rc) ? rc : gBase->xDelete(gBase, name, syncDir);
}
int Access(sqlite3_vfs*, const char* name, int flags, int* out) { return gBase->xAccess(gBase, name, flags, out); }
int FullPathname(sqlite3_vfs*, const char* name, int size, char* out) {
    return gBase->xFullPathname(gBase, name, size, out);
}
void* DlOpen(sqlite3_vfs*, const char* name) { return gBase->xDlOpen(gBase, name); }
void DlError(sqlite3_vfs*, int size, char* out) { gBase->xDlError(gBase, size, out); }
void (*DlSym(sqlite3_vfs*, void* handle, const char* symbol))(void) { return gBase->xDlSym(gBase, handle, symbol); }
void DlClose(sqlite3_vfs*, void* handle) { gBase->xDlClose(gBase, handle); }
int Randomness(sqlite3_vfs*, int size, char* out) { return gBase->xRandomness(gBase, size, out); }
int Sleep(sqlite3_vfs*, int micros) { return gBase->xSleep(gBase, micros); }
int CurrentTime(sqlite3_vfs*, double* out) { return gBase->xCurrentTime(gBase, out); }
int GetLastError(sqlite3_vfs*, int size, char* out) { return gBase->xGetLastError(gBase, size, out); }
int CurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* out) { return gBase->xCurrentTimeInt64(gBase, out); }

}  // namespace

bool Install() {
    // Once the shim is the default, looking it up again would make it its own base, and each
    // forward would call itself without end.
    if (gBase) return true;
    sqlite3_initialize();
    gBase = sqlite3_vfs_find(nullptr);
    // xCurrentTimeInt64, which the shim forwards, exists only from version 2 on.
    if (!gBase || gBase->iVersion < 2) return false;
    // SQLite allocates szOsFile bytes for a file, so the size covers the shim's part and the
    // base's behind it.
    gVfs = sqlite3_vfs{2, static_cast<int>(kRealOffset) + gBase->szOsFile, gBase->mxPathname, nullptr,
                       "merovin-fault", nullptr, Open, Delete, Access, FullPathname, DlOpen, DlError, DlSym,
                       DlClose, Randomness, Sleep, CurrentTime, GetLastError, CurrentTimeInt64,
                       nullptr, nullptr, nullptr};
    return sqlite3_vfs_register(&gVfs, 1) == SQLITE_OK;
}

void Arm(Step step, int nth, int code, bool sticky) {
    // Off while the fields change, so that a step starting meanwhile passes through instead of
    // meeting a half-set fault.
    gArmed = false;
    gStep = static_cast<int>(step);
    gLeft = nth;
    gCode = code;
    gSticky = sticky;
    gFired = false;
    gArmed = true;
}

// Leaves gFired as it is, so a test can disarm first and ask Fired afterwards.
void Disarm() { gArmed = false; }
bool Fired() { return gFired; }

}  // namespace faultvfs
