// A file system that fails on purpose: a shim over SQLite's default VFS,
// registered as the default of the SQLite in this process, so that the
// executor the library loads opens its stores through it. Armed, it counts
// the steps of the kinds asked for and makes the Nth one fail (an I/O error,
// or a full disk), or ends the process on the spot as a power cut would.
// Tests only; POSIX (the Windows executor has its SQLite linked in).
#ifndef MEROVIN_TESTS_FAULTS_FAULT_VFS_H
#define MEROVIN_TESTS_FAULTS_FAULT_VFS_H

namespace faultvfs {

enum Step : unsigned {
    kRead = 1u << 0,
    kWrite = 1u << 1,
    kSync = 1u << 2,
    kTruncate = 1u << 3,
    kLock = 1u << 4,  // taking a lock (a release never fails)
    kDelete = 1u << 5,
    kOpen = 1u << 6,
    kEveryStep = (1u << 7) - 1,
};

enum class Action {
    kIoError,   // the step answers SQLITE_IOERR (of its kind)
    kDiskFull,  // a write or truncate answers SQLITE_FULL; other steps SQLITE_IOERR
    kBusy,      // a lock answers SQLITE_BUSY (another process holds it); other steps SQLITE_IOERR
    kKill,      // the process ends at once (_exit), in the middle of the step's work
};

// Makes the shim the default VFS. Call once, before any store is opened.
void Install();

// From now on the nth step (from 1) of the kinds in mask does action: once,
// or, sticky, at every later step of those kinds too (a disk that stays
// full); every other step goes through unchanged.
void Arm(unsigned mask, long nth, Action action, bool sticky = false);
// No fault from now on; the counts stay readable.
void Disarm();

long StepsSeen();  // steps of the armed kinds since Arm
bool Fired();      // whether the armed fault happened

}  // namespace faultvfs

#endif
