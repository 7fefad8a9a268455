// An allocator that fails on purpose: a shim over the memory methods of the
// SQLite in this process (the one the executor the library loads shares), so
// that, armed, the Nth allocation SQLite asks for (a malloc or a realloc)
// answers null, once. Tests only; POSIX, as the fault file system.
#ifndef MEROVIN_TESTS_FAULTS_FAULT_ALLOC_H
#define MEROVIN_TESTS_FAULTS_FAULT_ALLOC_H

namespace faultalloc {

// Puts the shim beneath SQLite. Call with no connection open: SQLite is shut
// down and started again around the change, as its allocator can only be set
// while it is down.
void Install();

// From now on the nth allocation (from 1) fails, once; the rest go through.
void Arm(long nth);
// No failure from now on; the counts stay readable.
void Disarm();

long AllocationsSeen();  // since Arm
bool Fired();            // whether the armed failure happened

}  // namespace faultalloc

#endif
