// A test-only sqlite3_vfs over the default one that fails the Nth write, sync,
// truncate, lock or delete of any file from the moment it is armed, once or from then
// on (a disk that stays full), with the code it is given. Registered as the
// default VFS of the process, so that every connection of the SQLite library
// this process shares with the executor goes through it.
#ifndef MEROVIN_TESTS_FAULTVFS_FAULT_VFS_H
#define MEROVIN_TESTS_FAULTVFS_FAULT_VFS_H

namespace faultvfs {

enum class Step { Write, Sync, Truncate, Lock, Delete };

// Registers the shim as the default VFS (once); false when it cannot.
bool Install();

// The nth step of that kind from now fails with code (an SQLite result
// code); sticky: every later one of that kind fails too, until Disarm.
void Arm(Step step, int nth, int code, bool sticky);
void Disarm();
bool Fired();  // whether the armed fault has failed a step since Arm

}  // namespace faultvfs

#endif
