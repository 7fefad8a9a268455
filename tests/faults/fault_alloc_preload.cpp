// The failing allocators of fault_alloc.h put beneath a program that is
// started, not called: loaded with LD_PRELOAD, this library's operator new
// stands for the whole process's (the program's own code, the store library
// and its executor), and SQLite's allocator is wrapped before the program
// starts. MEROVIN_FAULT_ALLOC ("SOURCE NTH": SOURCE 0 for SQLite's
// allocations, 1 for operator new) arms it; NTH 0 counts the allocations and
// fails none. When the program ends it writes "ALLOCATIONS FIRED" to
// MEROVIN_FAULT_REPORT.
#include "faults/fault_alloc.h"

#include <cstdio>
#include <cstdlib>

namespace {

constexpr long kNever = 1L << 40;  // an allocation no run reaches

struct Preloaded {
    Preloaded() {
        const char* arm = std::getenv("MEROVIN_FAULT_ALLOC");
        int source = 0;
        long nth = 0;
        if (!arm || std::sscanf(arm, "%d %ld", &source, &nth) != 2) return;
        faultalloc::Install();
        faultalloc::Arm(nth > 0 ? nth : kNever,
                        source == 1 ? faultalloc::Source::kOperatorNew : faultalloc::Source::kSqlite);
        armed = true;
    }
    ~Preloaded() {
        const char* report = std::getenv("MEROVIN_FAULT_REPORT");
        if (!armed || !report) return;
        faultalloc::Disarm();
        if (std::FILE* out = std::fopen(report, "w")) {
            std::fprintf(out, "%ld %d\n", faultalloc::AllocationsSeen(), faultalloc::Fired() ? 1 : 0);
            std::fclose(out);
        }
    }
    bool armed = false;
};

Preloaded preloaded;

}  // namespace
