// Benchmarks written once for every system: each is a pass over n items, made
// ready outside the timing. bench_passes_gbench.cpp runs them with Google
// Benchmark (the Linux programs); bench_passes_loop.cpp with a small timing
// loop of its own where Google Benchmark is not built (the Windows build).
// Both print the same RATIO lines as RunWithRatios.
#ifndef MEROVIN_BENCH_BENCH_PASSES_H
#define MEROVIN_BENCH_BENCH_PASSES_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "bench_support_core.h"

namespace bench {

// One timed pass: null when it did its work, else what went wrong.
using Pass = std::function<const char*()>;
// Makes a pass ready (a store opened, a statement written) before its timing
// begins; what the pass captures lives as long as the benchmark runs.
using PassSetup = std::function<Pass()>;

// Registers the benchmark "name/n": its time is per pass, its cost per item over n.
void RegisterPasses(const std::string& name, int64_t n, PassSetup setup);

// Runs the registered benchmarks and prints each one's cost and the ratios
// (RATIO lines from the fastest repetition). Takes Google Benchmark's flags;
// the loop takes --benchmark_repetitions, --benchmark_min_time and
// --benchmark_filter of them.
int RunPasses(int argc, char** argv, const std::vector<Ratio>& ratios);

}  // namespace bench

#endif
