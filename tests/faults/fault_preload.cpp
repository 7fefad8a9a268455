// The fault file system put beneath a program that is started, not called:
// loaded with LD_PRELOAD, it arms itself from MEROVIN_FAULT_VFS ("MASK NTH
// ACTION", the numbers of fault_vfs.h; NTH 0 counts the steps and fails none)
// and, when the program ends, writes "STEPS FIRED" to MEROVIN_FAULT_REPORT.
#include "faults/fault_vfs.h"

#include <cstdio>
#include <cstdlib>

namespace {

constexpr long kNever = 1L << 40;  // a step no run reaches

struct Preloaded {
    Preloaded() {
        const char* arm = std::getenv("MEROVIN_FAULT_VFS");
        unsigned mask = 0;
        long nth = 0;
        int action = 0;
        if (!arm || std::sscanf(arm, "%u %ld %d", &mask, &nth, &action) != 3) return;
        faultvfs::Install();
        faultvfs::Arm(mask, nth > 0 ? nth : kNever, static_cast<faultvfs::Action>(action));
        armed = true;
    }
    ~Preloaded() {
        const char* report = std::getenv("MEROVIN_FAULT_REPORT");
        if (!armed || !report) return;
        if (std::FILE* out = std::fopen(report, "w")) {
            std::fprintf(out, "%ld %d\n", faultvfs::StepsSeen(), faultvfs::Fired() ? 1 : 0);
            std::fclose(out);
        }
    }
    bool armed = false;
};

Preloaded preloaded;

}  // namespace
