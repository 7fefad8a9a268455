// An agent writing into a live study, as a host does: batches of 1,000 new
// WhiteProcess items, each BeginTransaction / AddWhiteProcessList /
// CommitTransaction, one after the other.
//   live_agent fill DATABASE ROWS        make a study of ROWS whiteprocess rows
//   live_agent run DATABASE STOP_FILE    write batches until STOP_FILE exists
// run prints, once stopped: batches, failed batches, the median and the
// longest batch in seconds, and the longest wait (longest minus median):
//   AGENT batches=N failed=F median=S worst=S wait=S
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "bench_support.h"

namespace {

constexpr size_t kBatch = 1000;

bool Exists(const std::string& path) {
    struct stat facts;
    return stat(path.c_str(), &facts) == 0;
}

// Items no fill made: the agent learns something new in every batch.
std::string BatchDocument(long batch) {
    std::vector<bench::Item> items;
    for (size_t i = 0; i < kBatch; ++i)
        items.push_back({"C:\\agent\\learned\\" + std::to_string(batch) + "\\tool" + std::to_string(i) + ".exe",
                         static_cast<int64_t>(4096 + i), "d41d8cd98f00b204e9800998ecf8" + std::to_string(batch)});
    return bench::ListDocument(items);
}

int Run(const std::string& path, const std::string& stopFile) {
    bench::Study study(path);
    std::vector<double> times;
    long failed = 0;
    for (long batch = 0; !Exists(stopFile); ++batch) {
        const std::string document = BatchDocument(batch);
        const double start = bench::Now();
        study->BeginTransaction();
        const bool added = study->AddWhiteProcessList(document.c_str(), 0) == STUDY_OK;
        const bool committed = study->CommitTransaction() == 1;
        times.push_back(bench::Now() - start);
        if (!added || !committed) ++failed;
    }
    if (times.empty()) bench::Die("the agent was stopped before its first batch");
    std::vector<double> sorted(times);
    std::sort(sorted.begin(), sorted.end());
    const double median = sorted[sorted.size() / 2], worst = sorted.back();
    std::printf("AGENT batches=%zu failed=%ld median=%.3f worst=%.3f wait=%.3f\n", times.size(), failed, median, worst,
                worst - median);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "fill") {
        bench::FillStore(argv[2], bench::MakeItems(std::strtoul(argv[3], nullptr, 10)));
        return 0;
    }
    if (argc == 4 && std::string(argv[1]) == "run") return Run(argv[2], argv[3]);
    std::fprintf(stderr, "usage: %s fill DATABASE ROWS | run DATABASE STOP_FILE\n", argv[0]);
    return 2;
}
