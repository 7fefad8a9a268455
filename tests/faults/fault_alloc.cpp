#include "faults/fault_alloc.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>

#include <sqlite3.h>

namespace faultalloc {

namespace {

std::atomic<bool> armed{false};
std::atomic<Source> armedSource{Source::kSqlite};
std::atomic<long> nth{0};
std::atomic<long> seen{0};
std::atomic<bool> fired{false};
sqlite3_mem_methods real;
sqlite3_mem_methods shim;
bool installed = false;

}  // namespace

// Whether this allocation is the one to fail; counts it while armed.
bool Hit(Source source) {
    if (!armed.load() || armedSource.load() != source) return false;
    if (++seen != nth.load()) return false;
    fired = true;
    return true;
}

namespace {

void* Malloc(int size) { return Hit(Source::kSqlite) ? nullptr : real.xMalloc(size); }
void* Realloc(void* block, int size) { return Hit(Source::kSqlite) ? nullptr : real.xRealloc(block, size); }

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

void Arm(long n, Source source) {
    armed = false;
    armedSource = source;
    seen = 0;
    fired = false;
    nth = n;
    armed = true;
}

void Disarm() { armed = false; }

long AllocationsSeen() { return seen.load(); }
bool Fired() { return fired.load(); }

}  // namespace faultalloc

// The process's operator new and delete, every plain form, over malloc and
// free (a sanitizer sees each block freed the way it was allocated).
void* operator new(std::size_t size) {
    if (faultalloc::Hit(faultalloc::Source::kOperatorNew)) throw std::bad_alloc();
    if (void* block = std::malloc(size ? size : 1)) return block;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return ::operator new(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& nothrow) noexcept { return ::operator new(size, nothrow); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }
