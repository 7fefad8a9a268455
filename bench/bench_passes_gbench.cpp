// Passes as Google Benchmark benchmarks, reported by RunWithRatios.
#include "bench_passes.h"

#include "bench_support.h"

namespace bench {

void RegisterPasses(const std::string& name, int64_t n, PassSetup setup) {
    auto run = [n, setup](benchmark::State& state) {
        const Pass pass = setup();
        // One pass untimed first, as the loop's own timing does: Google
        // Benchmark calls run more than once, each time with a fresh setup
        // (a new connection, its page cache empty), and with few passes a
        // run's cold first one would weigh on its mean.
        if (const char* failure = pass()) {
            state.SkipWithError(failure);
            return;
        }
        SettleHeap();
        for (auto _ : state) {
            if (const char* failure = pass()) {
                state.SkipWithError(failure);
                break;
            }
        }
        CountItems(state, static_cast<size_t>(n));
    };
    WithMin(benchmark::RegisterBenchmark(name.c_str(), run))->Arg(n)->UseRealTime()->Unit(benchmark::kMillisecond);
}

int RunPasses(int argc, char** argv, const std::vector<Ratio>& ratios) { return RunWithRatios(argc, argv, ratios); }

}  // namespace bench
