/*
 * Turns Google Benchmark's timings into cost per item and compares benchmarks by it. RunWithRatios
 * hands the library a reporter that sees each batch of runs, replaces the "items" counter with
 * "us/item" and remembers the cost under "function/args". Once all runs are reported, Finalize
 * looks up both sides of each ratio and prints those it has. The fastest repetition is known only
 * for benchmarks registered through WithMin.
 */
#include "bench_support.h"

#include <algorithm>
#include <iomanip>
#include <map>
#include <sstream>

namespace bench {

namespace {

class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Colours only on a terminal, so that saved output stays plain text.
    explicit RatioReporter(const std::vector<Ratio>& ratios)
        : ConsoleReporter(OutputIsTerminal() ? OO_ColorTabular : OO_Tabular), ratios_(ratios) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        std::vector<Run> shown(runs);
        for (Run& run : shown) {
            auto items = run.counters.find("items");
            if (run.error_occurred || items == run.counters.end() || items->second.value <= 0) continue;
            // Seconds per iteration over items per iteration.
            const double seconds = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
            // 5 ms per iteration over 10000 items gives 0.5 us.
            const double perItemUs = seconds / items->second.value * 1e6;
            run.counters["us/item"] = benchmark::Counter(perItemUs);
            // With repetitions the fastest stands for the benchmark; alone, its one run.
            const std::string name = run.run_name.function_name + "/" + run.run_name.args;
            if (run.run_type == Run::RT_Aggregate) {
                if (run.aggregate_name == "min") fastest_[name] = perItemUs;
            } else {
                single_[name] = perItemUs;
            }
            // Already used as the divisor; left in, it would be printed as a column of its own.
            run.counters.erase("items");
        }
        ConsoleReporter::ReportRuns(shown);
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        std::ostream& out = GetOutputStream();
        out << "\n";
        for (const Ratio& ratio : ratios_) {
            double numerator = 0, denominator = 0;
            if (!Find(ratio.numerator, &numerator) || !Find(ratio.denominator, &denominator)) continue;
            std::ostringstream line;
            // A stream of its own keeps the fixed format and precision from sticking to the
            // reporter's output.
            line << "RATIO\t" << ratio.label << "\t" << std::fixed << std::setprecision(3) << numerator << "\t"
                 << denominator << "\t" << numerator / denominator << "\t" << std::setprecision(2) << ratio.target;
            out << line.str() << "\n";
        }
    }

private:
    // The "min" aggregate wins, since with repetitions single_ holds just the last one reported.
    // False drops the ratio's line.
    bool Find(const std::string& name, double* perItemUs) const {
        auto fastest = fastest_.find(name);
        if (fastest != fastest_.end()) return *perItemUs = fastest->second, true;
        auto single = single_.find(name);
        if (single != single_.end()) return *perItemUs = single->second, true;
        return false;
    }

    std::vector<Ratio> ratios_;
    std::map<std::string, double> fastest_;
    std::map<std::string, double> single_;
};

}  // namespace

benchmark::internal::Benchmark* WithMin(benchmark::internal::Benchmark* b) {
    return b->ComputeStatistics("min", [](const std::vector<double>& v) {
        return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end());
    });
}

int RunWithRatios(int argc, char** argv, const std::vector<Ratio>& ratios) {
    benchmark::Initialize(&argc, argv);
    // Initialize has removed the flags it knows, so whatever is left is a mistake.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter(ratios);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

}  // namespace bench
