// Passes timed by a loop of their own, for builds without Google Benchmark.
// The two benchmarks of a ratio are made ready together and their repetitions
// alternate (in swapped order every other time), so that both meet the same
// machine; each repetition runs passes until the minimum time has gone by,
// as Google Benchmark does, and costs per pass are reported as the fastest
// and the median repetition.
#include "bench_passes.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <regex>

namespace bench {

namespace {

// The setup is kept uncalled until RunPasses reaches its group, so a benchmark the filter leaves
// out never builds its store.
struct Registered {
    std::string name;  // "function/n"
    int64_t n;
    PassSetup setup;
};

// Results and groups refer to benchmarks by their position here, so nothing may be registered once
// RunPasses has begun.
std::vector<Registered>& Registry() {
    static std::vector<Registered> registry;
    return registry;
}

struct Options {
    int repetitions = 1;
    double minTime = 0.5;  // seconds per repetition, at least
    std::string filter = ".";
};

// Google Benchmark's spelling of the flags this loop knows; false on any other.
bool ParseOptions(int argc, char** argv, Options* options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // The text after "flag=", or null when the argument is another flag. It points into argv
        // rather than into arg, so options can take it after the lambda returns.
        auto value = [&](const char* flag) -> const char* {
            const std::string prefix = std::string(flag) + "=";
            return arg.compare(0, prefix.size(), prefix) == 0 ? argv[i] + prefix.size() : nullptr;
        };
        char* end = nullptr;
        bool good = true;
        if (const char* text = value("--benchmark_repetitions")) {
            options->repetitions = static_cast<int>(std::strtol(text, &end, 10));
            // *end must be the terminator, so "5x" is refused; empty text reads as 0 and fails the
            // count check.
            good = !*end && options->repetitions >= 1;
        } else if (const char* text = value("--benchmark_min_time")) {
            options->minTime = std::strtod(text, &end);  // "0.5" or "0.5s"
            good = (!*end || std::string(end) == "s") && options->minTime >= 0;
        } else if (const char* text = value("--benchmark_filter")) {
            options->filter = text;
        } else {
            std::fprintf(stderr,
                         "unknown argument %s: this build takes --benchmark_repetitions=N, "
                         "--benchmark_min_time=SECONDS and --benchmark_filter=REGEX\n",
                         argv[i]);
            return false;
        }
        if (!good) {
            std::fprintf(stderr, "%s: give a number (a count of at least 1, or seconds)\n", argv[i]);
            return false;
        }
    }
    return true;
}

struct Result {
    std::vector<double> secondsPerPass;  // one per repetition
    std::string failure;
    int passes = 0;  // of the last repetition
};

// One repetition: passes until minTime has gone by (one at least).
void Repeat(const Pass& pass, double minTime, Result* result) {
    // The clock is read after each pass, so a repetition overshoots minTime by up to one pass: at
    // 0.5 s, passes of 0.2 s run three times and record 0.6 / 3 = 0.2 s. A failing pass records no
    // time for its repetition.
    int passes = 0;
    const double start = Now();
    double elapsed = 0;
    do {
        if (const char* failure = pass()) {
            result->failure = failure;
            return;
        }
        ++passes;
        elapsed = Now() - start;
    } while (elapsed < minTime);
    result->secondsPerPass.push_back(elapsed / passes);
    result->passes = passes;
}

// v must not be empty. It has the same signature as Median so that PrintRatios can take either one
// as its statistic.
double Fastest(std::vector<double> v) { return *std::min_element(v.begin(), v.end()); }

// Sorts its own copy, so the repetitions keep their order: {3, 1, 2} gives 2, and {4, 1, 3, 2}
// gives (2 + 3) / 2 = 2.5. v must not be empty.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t half = v.size() / 2;
    return v.size() % 2 ? v[half] : (v[half - 1] + v[half]) / 2;
}

// The registered benchmarks the filter selects, grouped: a ratio's two run together.
std::vector<std::vector<size_t>> Groups(const std::regex& filter, const std::vector<Ratio>& ratios) {
    const std::vector<Registered>& registry = Registry();
    std::vector<bool> taken(registry.size());
    // taken starts with the names the filter leaves out and later gains the grouped ones. The
    // search matches anywhere in a name: "list_" selects "list_Script/10000".
    for (size_t i = 0; i < registry.size(); ++i) taken[i] = !std::regex_search(registry[i].name, filter);
    // registry.size() means not found: unknown, filtered out or already in a group.
    auto find = [&](const std::string& name) {
        for (size_t i = 0; i < registry.size(); ++i)
            if (!taken[i] && registry[i].name == name) return i;
        return registry.size();
    };
    std::vector<std::vector<size_t>> groups;
    for (const Ratio& ratio : ratios) {
        const size_t numerator = find(ratio.numerator), denominator = find(ratio.denominator);
        // A benchmark joins one pair at most. When two ratios share a denominator, the second
        // ratio's numerator runs alone below, and its ratio is still printed from the stored
        // results.
        if (numerator == registry.size() || denominator == registry.size()) continue;
        taken[numerator] = taken[denominator] = true;
        groups.push_back({numerator, denominator});
    }
    for (size_t i = 0; i < registry.size(); ++i)
        if (!taken[i]) groups.push_back({i});
    return groups;
}

void PrintRatios(const char* tag, const std::vector<Ratio>& ratios, const std::vector<Result>& results,
                 double (*statistic)(std::vector<double>)) {
    const std::vector<Registered>& registry = Registry();
    // False for a benchmark that failed or did not run, which drops the ratio's line. A pass of
    // 0.005 s over 10000 items gives 0.5 us.
    auto usPerItem = [&](const std::string& name, double* us) {
        for (size_t i = 0; i < registry.size(); ++i)
            if (registry[i].name == name && results[i].failure.empty() && !results[i].secondsPerPass.empty())
                return *us = statistic(results[i].secondsPerPass) / static_cast<double>(registry[i].n) * 1e6, true;
        return false;
    };
    for (const Ratio& ratio : ratios) {
        double numerator = 0, denominator = 0;
        if (!usPerItem(ratio.numerator, &numerator) || !usPerItem(ratio.denominator, &denominator)) continue;
        std::printf("%s\t%s\t%.3f\t%.3f\t%.3f\t%.2f\n", tag, ratio.label.c_str(), numerator, denominator,
                    numerator / denominator, ratio.target);
    }
}

}  // namespace

void RegisterPasses(const std::string& name, int64_t n, PassSetup setup) {
    Registry().push_back({name + "/" + std::to_string(n), n, std::move(setup)});
}

int RunPasses(int argc, char** argv, const std::vector<Ratio>& ratios) {
    Options options;
    if (!ParseOptions(argc, argv, &options)) return 1;
    std::regex filter;
    try {
        filter = std::regex(options.filter);
    } catch (const std::regex_error&) {
        std::fprintf(stderr, "--benchmark_filter=%s is not a regular expression\n", options.filter.c_str());
        return 1;
    }
    const std::vector<Registered>& registry = Registry();
    std::vector<Result> results(registry.size());
    std::printf("%-40s %12s %12s %10s %10s %8s\n", "Benchmark", "min ms", "median ms", "us/item", "(median)",
                "passes");
    for (const std::vector<size_t>& group : Groups(filter, ratios)) {
        std::vector<Pass> passes;
        // Every setup of the group runs before any of its passes is timed. The passes are
        // destroyed at the end of this turn, so the next group starts without what they captured.
        for (size_t i : group) passes.push_back(registry[i].setup());
        SettleHeap();
        for (size_t k = 0; k < group.size(); ++k)  // warm: the first pass reads the file into the cache
            if (const char* failure = passes[k]()) results[group[k]].failure = failure;
        for (int repetition = 0; repetition < options.repetitions; ++repetition)
            for (size_t j = 0; j < group.size(); ++j) {
                // Odd repetitions go backwards: a pair runs 0, 1 and then 1, 0, so neither
                // benchmark always has the first place.
                const size_t k = repetition % 2 ? group.size() - 1 - j : j;
                Result& result = results[group[k]];
                // A failure in the warm pass or in an earlier repetition ends this benchmark's
                // timing, while its partner goes on.
                if (result.failure.empty()) Repeat(passes[k], options.minTime, &result);
            }
        for (size_t i : group) {
            const Result& result = results[i];
            if (!result.failure.empty()) {
                std::printf("%-40s ERROR: %s\n", registry[i].name.c_str(), result.failure.c_str());
                continue;
            }
            // No failure means that every repetition stored a time, and ParseOptions demands at
            // least one, so neither vector is empty here.
            const double fastest = Fastest(result.secondsPerPass), median = Median(result.secondsPerPass);
            const double items = static_cast<double>(registry[i].n);
            std::printf("%-40s %12.2f %12.2f %10.5f %10.5f %8d\n", registry[i].name.c_str(), fastest * 1e3,
                        median * 1e3, fastest / items * 1e6, median / items * 1e6, result.passes);
        }
        std::fflush(stdout);
    }
    std::printf("\n");
    PrintRatios("RATIO", ratios, results, Fastest);
    PrintRatios("MEDIAN", ratios, results, Median);
    return 0;
}

}  // namespace bench
