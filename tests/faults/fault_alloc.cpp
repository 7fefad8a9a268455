#include "faults/fault_alloc.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include <sqlite3.h>

namespace faultalloc {

namespace {

std::atomic<bool> armed{false};
std::atomic<long> nth{0};
std::atomic<long> seen{0};
std::atomic<bool> fired{false};
sqlite3_mem_methods real;
sqlite3_mem_methods shim;
bool installed = false;

// Whether this allocation is the one to fail; counts it while armed.
bool Hit() {
    if (!armed.load()) return false;
    if (++seen != nth.load()) return false;
    fired = true;
    return true;
}

void* Malloc(int size) { return Hit() ? nullptr : real.xMalloc(size); }
void* Realloc(void* block, int size) { return Hit() ? nullptr : real.xRealloc(block, size); }

void Check(int rc, const char* what) {
    if (rc == SQLITE_OK) return;
    std::fprintf(stderr, "fault allocator: %s answered %d\n", what, rc);
    std::abort();
}

}  // namespace

void Install() {
    if (installed) return;
    Check(sqlite3_shutdown(), "sqlite3_shutdown");
    Check(sqlite3_config(SQLITE_CONFIG_GETMALLOC, &real), "SQLITE_CONFIG_GETMALLOC");
    shim = real;  // the real methods' own state (pAppData) goes with them
    shim.xMalloc = Malloc;
    shim.xRealloc = Realloc;
    Check(sqlite3_config(SQLITE_CONFIG_MALLOC, &shim), "SQLITE_CONFIG_MALLOC");
    Check(sqlite3_initialize(), "sqlite3_initialize");
    installed = true;
}

void Arm(long n) {
    armed = false;
    seen = 0;
    fired = false;
    nth = n;
    armed = true;
}

void Disarm() { armed = false; }

long AllocationsSeen() { return seen.load(); }
bool Fired() { return fired.load(); }

}  // namespace faultalloc
