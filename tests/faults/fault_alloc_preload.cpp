// The failing allocators of fault_alloc.h put beneath a program that is
// started, not called: loaded with LD_PRELOAD, this library's operator new
// stands for the whole process's (the program's own code, the store library
// and its executor), and SQLite's allocator is wrapped before the program
// starts. MEROVIN_FAULT_ALLOC ("SOURCE NTH": SOURCE 0 for SQLite's
// allocations, 1 for operator new) arms it; NTH 0 counts the allocations and
// fails none. When the program ends it writes "ALLOCATIONS FIRED LEFT" to
// MEROVIN_FAULT_REPORT (LEFT: the SQLite allocations left alone, below).
//
// SQLCipher 3.4.1 does not survive a failed allocation of its own in two
// places: sqlcipher_activate writes through the null pointer its provider's
// allocation answered (a crash), and key derivation goes on after one and
// corrupts the heap. Those are SQLCipher's to mend, not the program's: the
// SQLite allocations made inside these two functions are neither counted
// nor failed.
#include "faults/fault_alloc.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include <sqlite3.h>

namespace {

constexpr long kNever = 1L << 40;  // an allocation no run reaches

sqlite3_mem_methods real;     // SQLite's own
sqlite3_mem_methods failing;  // fault_alloc.cpp's, over real
sqlite3_mem_methods chosen;   // this file's, choosing between the two
thread_local int inSqlcipherCodec = 0;
std::atomic<long> leftAlone{0};

const sqlite3_mem_methods& For() {
    if (!inSqlcipherCodec) return failing;
    ++leftAlone;
    return real;
}
void* Malloc(int size) { return For().xMalloc(size); }
void* Realloc(void* block, int size) { return For().xRealloc(block, size); }

void Check(int rc, const char* what) {
    if (rc == SQLITE_OK) return;
    std::fprintf(stderr, "fault allocator preload: %s answered %d\n", what, rc);
    std::abort();
}

// SQLite's allocator as it stands, taken while SQLite is down.
sqlite3_mem_methods Current() {
    sqlite3_mem_methods methods;
    Check(sqlite3_shutdown(), "sqlite3_shutdown");
    Check(sqlite3_config(SQLITE_CONFIG_GETMALLOC, &methods), "SQLITE_CONFIG_GETMALLOC");
    return methods;
}

// Runs SQLCipher's function name with its allocations left alone.
template <class Result, class... Args>
Result InSqlcipherCodec(const char* name, Args... args) {
    using Function = Result (*)(Args...);
    static const auto next = reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
    if (!next) {
        std::fprintf(stderr, "fault allocator preload: SQLCipher has no %s\n", name);
        std::abort();
    }
    ++inSqlcipherCodec;
    struct Leave {
        ~Leave() { --inSqlcipherCodec; }
    } leave;
    return next(args...);
}

struct Preloaded {
    Preloaded() {
        const char* arm = std::getenv("MEROVIN_FAULT_ALLOC");
        int source = 0;
        long nth = 0;
        if (!arm || std::sscanf(arm, "%d %ld", &source, &nth) != 2) return;
        real = Current();
        faultalloc::Install();
        failing = Current();
        chosen = failing;  // its xFree, xSize and the rest are the real ones
        chosen.xMalloc = Malloc;
        chosen.xRealloc = Realloc;
        Check(sqlite3_config(SQLITE_CONFIG_MALLOC, &chosen), "SQLITE_CONFIG_MALLOC");
        Check(sqlite3_initialize(), "sqlite3_initialize");
        faultalloc::Arm(nth > 0 ? nth : kNever,
                        source == 1 ? faultalloc::Source::kOperatorNew : faultalloc::Source::kSqlite);
        armed = true;
    }
    ~Preloaded() {
        const char* report = std::getenv("MEROVIN_FAULT_REPORT");
        if (!armed || !report) return;
        faultalloc::Disarm();
        if (std::FILE* out = std::fopen(report, "w")) {
            std::fprintf(out, "%ld %d %ld\n", faultalloc::AllocationsSeen(), faultalloc::Fired() ? 1 : 0,
                         leftAlone.load());
            std::fclose(out);
        }
    }
    bool armed = false;
};

Preloaded preloaded;

}  // namespace

// SQLCipher calls both through its procedure linkage table, so these stand in
// (exported: the build hides symbols by default).
#define STANDS_IN extern "C" __attribute__((visibility("default")))
STANDS_IN void sqlcipher_activate() { InSqlcipherCodec<void>("sqlcipher_activate"); }
STANDS_IN int sqlcipher_codec_key_derive(void* codec) {
    return InSqlcipherCodec<int, void*>("sqlcipher_codec_key_derive", codec);
}
