// Allocators that fail on purpose: a shim over the memory methods of the
// SQLite in this process (the one the executor the library loads shares), and
// the program's operator new, which the library and the executor call too.
// Armed, the Nth allocation of the kind asked for fails once: SQLite's malloc
// or realloc answers null, operator new throws std::bad_alloc (a nothrow new
// answers null). Tests only; POSIX, as the fault file system.
#ifndef MEROVIN_TESTS_FAULTS_FAULT_ALLOC_H
#define MEROVIN_TESTS_FAULTS_FAULT_ALLOC_H

#include <cstddef>

namespace faultalloc {

// Puts the shim beneath SQLite. Call with no connection open: SQLite is shut
// down and started again around the change, as its allocator can only be set
// while it is down.
void Install();

enum class Source {
    kSqlite,       // SQLite's allocations
    kOperatorNew,  // every plain operator new of the process (the test's own too: arm
                   // only around the call under test)
};

// From now on the nth allocation (from 1) from source fails, once; the rest go through.
void Arm(long nth, Source source = Source::kSqlite);
// As Arm(nth, Source::kSqlite), and the first operator new after that failure
// fails too: an error whose own message then finds no memory.
void ArmWithNewAfter(long nth);
// No failure from now on; the counts stay readable.
void Disarm();

long AllocationsSeen();  // since Arm
bool Fired();            // whether the armed failure happened
// Since Arm: SQLite's allocations that were to fail and went through, as
// SQLCipher cannot survive their failure (fault_alloc.cpp); the next one
// failed instead.
long PassedOver();
// The size asked for by the allocation that failed (0 when none did).
std::size_t FailedSize();

}  // namespace faultalloc

#endif
