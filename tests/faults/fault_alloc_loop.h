// What the out-of-memory loops share: the two sources of allocations, the
// stride N steps by, and the loop over N itself.
#ifndef MEROVIN_TESTS_FAULTS_FAULT_ALLOC_LOOP_H
#define MEROVIN_TESTS_FAULTS_FAULT_ALLOC_LOOP_H

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "faults/cheap_key_derivation.h"
#include "faults/fault_alloc.h"

namespace faultalloc {

struct SourceCase {
    const char* name;
    Source source;
};
inline constexpr SourceCase kSources[] = {
    {"SQLite", Source::kSqlite},
    {"operator new", Source::kOperatorNew},
};

// The plain build fails every allocation; a sanitized build, where each
// allocation and each open costs several times as much, every
// FAULT_ALLOC_STRIDE-th. MEROVIN_FAULT_STRIDE=N: every Nth.
#ifndef FAULT_ALLOC_STRIDE
#define FAULT_ALLOC_STRIDE 1
#endif
// A loop whose rounds cost much may step further still: by factor times
// that; one whose rounds cost next to nothing (factor kEveryOne) fails every
// allocation in every build.
constexpr long kEveryOne = 0;
inline long Stride(long factor = 1) {
    const char* every = std::getenv("MEROVIN_FAULT_STRIDE");
    if (every) return std::max(1L, std::atol(every));
    return factor == kEveryOne ? 1 : factor * static_cast<long>(FAULT_ALLOC_STRIDE);
}

inline int Failures() { return ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count(); }

struct Covered {
    long allocations = 0;  // the operation's allocations (to within the stride)
    long tried = 0;        // of which failed once each
};

// Runs attempt(n) for n = 1, 1 + Stride(factor), ... until the armed failure no
// longer happens (n is past the operation's last allocation), or until an
// attempt fails a check (one report is enough). attempt arms the failure at n
// itself, around the call under test only, and checks what came of it.
// Prints what it covered.
inline Covered EveryAllocation(const std::string& what, long factor, const std::function<void(long)>& attempt) {
    Covered covered;
    long passedOver = 0;
    for (long n = 1;; n += Stride(factor)) {
        SCOPED_TRACE(what + ", allocation " + std::to_string(n));
        const int failuresBefore = Failures();
        attempt(n);
        passedOver += PassedOver();
        Disarm();
        if (!Fired()) {
            covered.allocations = n - 1;
            break;
        }
        ++covered.tried;
        if (Failures() > failuresBefore || ::testing::Test::HasFatalFailure()) {
            std::printf("%s: stopped at allocation %ld, which failed a check\n", what.c_str(), n);
            return covered;
        }
    }
    std::printf("%s: %ld allocations, a failure tried at %ld of them (%ld of SQLCipher's own moved on to the next)\n",
                what.c_str(), covered.allocations, covered.tried, passedOver);
    return covered;
}

}  // namespace faultalloc

#endif
