// The benchmark programs' Google Benchmark side: every program's cost per
// item, and the ratios to its baselines printed after the run. What needs no
// Google Benchmark is in bench_support_core.h.
#ifndef MEROVIN_BENCH_BENCH_SUPPORT_H
#define MEROVIN_BENCH_BENCH_SUPPORT_H

#include <benchmark/benchmark.h>

#include "bench_support_core.h"

namespace bench {

// Adds the "min" statistic to a benchmark's repetitions: on a machine shared
// with other work, the fastest repetition is the one least disturbed.
benchmark::internal::Benchmark* WithMin(benchmark::internal::Benchmark* b);

// Runs the registered benchmarks with the console output, adds a "us/item"
// column (from the "items" counter each benchmark sets), then prints one
// line per ratio, from the fastest repetition when there are several:
//   RATIO <label> <numerator us/item> <denominator us/item> <ratio> <target>
int RunWithRatios(int argc, char** argv, const std::vector<Ratio>& ratios);

// Sets the "items" counter that the reporter divides by.
inline void CountItems(benchmark::State& state, size_t items) {
    state.counters["items"] = static_cast<double>(items);
}

}  // namespace bench

#endif
