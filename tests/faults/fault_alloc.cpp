#include "faults/fault_alloc.h"

#include <dlfcn.h>
#include <execinfo.h>
#include <unwind.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include <sqlite3.h>

namespace faultalloc {

namespace {

std::atomic<bool> armed{false};
std::atomic<Source> armedSource{Source::kSqlite};
std::atomic<long> nth{0};
std::atomic<long> seen{0};
std::atomic<bool> fired{false};
std::atomic<long> passedOver{0};
std::atomic<size_t> failedSize{0};
std::atomic<bool> newAfter{false};       // armed to fail the first operator new after SQLite's failure
std::atomic<bool> newAfterPending{false};
sqlite3_mem_methods real;
sqlite3_mem_methods shim;
bool installed = false;

}  // namespace

// Whether this allocation is the one to fail; counts it while armed.
bool Hit(Source source) {
    if (!armed.load()) return false;
    if (source == Source::kOperatorNew && newAfterPending.exchange(false)) return true;
    if (armedSource.load() != source) return false;
    if (++seen != nth.load()) return false;
    fired = true;
    return true;
}

namespace {

// SQLCipher 3.4.1 (Debian's) does not survive a failed allocation while it
// attaches the codec of a connection or an attached database (sqlite3_key,
// ATTACH ... KEY): with no memory for its crypto provider sqlcipher_activate
// writes through a null pointer, a cipher context left half made is freed
// twice, and a page size it could not set is ignored, after which no
// connection of the process reads that file. Nor does it survive the failure
// of its other own allocations (sqlcipher_malloc: keys and contexts). Such an
// allocation goes through and the next one fails instead: what is tested is
// the code above SQLCipher, and SQLite's own allocations beneath it.
void* sqlcipherBase = nullptr;  // where libsqlcipher is loaded
void* codecAttach = nullptr;     // the start of its function that attaches a codec
std::atomic<bool> probing{false};

// The start of the function holding the return address pc.
void* FunctionOf(void* pc) { return _Unwind_FindEnclosingFunction(static_cast<char*>(pc) - 1); }

bool InSqlcipher(void* pc, Dl_info* info) { return dladdr(pc, info) != 0 && info->dli_fbase == sqlcipherBase; }

// While probing: the outermost function of SQLCipher's beneath a sqlite3_key
// called from this file, other than sqlite3_key and sqlite3_key_v2 themselves.
void NoteCodecAttach() {
    void* frames[64];
    const int depth = backtrace(frames, 64);
    for (int i = depth - 1; i >= 0; --i) {
        Dl_info info;
        if (!InSqlcipher(frames[i], &info)) continue;
        if (info.dli_sname && std::strncmp(info.dli_sname, "sqlite3_key", 11) == 0) continue;
        codecAttach = FunctionOf(frames[i]);
        return;
    }
}

bool SqlcipherCannotFail() {
    void* frames[64];
    const int depth = backtrace(frames, 64);
    for (int i = 0; i < depth; ++i) {
        Dl_info info;
        if (!InSqlcipher(frames[i], &info)) continue;
        if (info.dli_sname && std::strcmp(info.dli_sname, "sqlcipher_malloc") == 0) return true;
        if (codecAttach && FunctionOf(frames[i]) == codecAttach) return true;
    }
    return false;
}

// Finds codecAttach with a key given to a database in memory. (sqlite3_key
// is looked up: its declaration needs SQLITE_HAS_CODEC, which not every
// program this file goes into defines.)
void ProbeCodecAttach() {
    using KeyFunction = int (*)(sqlite3*, const void*, int);
    void* found = dlsym(RTLD_DEFAULT, "sqlite3_key");
    Dl_info info;
    if (!found || dladdr(found, &info) == 0) return;
    sqlcipherBase = info.dli_fbase;
    sqlite3* db = nullptr;
    if (sqlite3_open(":memory:", &db) == SQLITE_OK) {
        probing = true;
        reinterpret_cast<KeyFunction>(found)(db, "probe", 5);
        probing = false;
    }
    sqlite3_close(db);
}

bool SqliteHit() {
    if (probing && !codecAttach) NoteCodecAttach();
    if (!Hit(Source::kSqlite)) return false;
    if (!SqlcipherCannotFail()) return true;
    fired = false;
    ++nth;
    ++passedOver;
    return false;
}

void* Failed(int size) {
    failedSize = static_cast<size_t>(size);
    if (newAfter.load()) newAfterPending = true;
    return nullptr;
}
void* Malloc(int size) { return SqliteHit() ? Failed(size) : real.xMalloc(size); }
void* Realloc(void* block, int size) { return SqliteHit() ? Failed(size) : real.xRealloc(block, size); }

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
    ProbeCodecAttach();  // (and loads the unwinder now, not inside an allocation)
    installed = true;
}

void Arm(long n, Source source) {
    armed = false;
    armedSource = source;
    seen = 0;
    fired = false;
    passedOver = 0;
    failedSize = 0;
    newAfter = false;
    newAfterPending = false;
    nth = n;
    armed = true;
}

void ArmWithNewAfter(long n) {
    Arm(n, Source::kSqlite);
    newAfter = true;
}

void Disarm() { armed = false; }

long AllocationsSeen() { return seen.load(); }
bool Fired() { return fired.load(); }
long PassedOver() { return passedOver.load(); }
size_t FailedSize() { return failedSize.load(); }
void NoteFailedSize(size_t size) { failedSize = size; }  // by the operator new below

}  // namespace faultalloc

// The process's operator new and delete, every plain form, over malloc and
// free (a sanitizer sees each block freed the way it was allocated).
void* operator new(std::size_t size) {
    if (faultalloc::Hit(faultalloc::Source::kOperatorNew)) {
        faultalloc::NoteFailedSize(size);
        throw std::bad_alloc();
    }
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
