// How a fuzz target reports a broken property.
#ifndef MEROVIN_FUZZ_FUZZ_CHECK_H
#define MEROVIN_FUZZ_FUZZ_CHECK_H

#include <cstdio>
#include <cstdlib>
#include <string>

namespace fuzzing {

// Ends the run with a message: libFuzzer keeps the input as a crash.
[[noreturn]] inline void Fail(const std::string& what) {
    std::fprintf(stderr, "FUZZ CHECK FAILED: %s\n", what.c_str());
    std::abort();
}

}  // namespace fuzzing

#endif
