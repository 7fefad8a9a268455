// The fleet store at size: builds a fleet by pushes of HOSTS snapshots of
// ITEMS items each through the store's own push path, then times report,
// outliers and baseline over the whole fleet, each against what the database
// itself needs for the same work (loading the same rows into a bare table;
// one GROUP BY over the host-item rows), measured in the same run.
//   bench_fleet --fleet STORE --hosts N --items M
#include "fleet_store.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Every duration here comes from the steady clock, so setting the system time during a long build
// cannot distort a measurement.
double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

constexpr int kOwnItems = 100;  // items only this host holds; the rest every host holds

// Two 64-bit halves of 16 digits each give 32 digits and a terminator, which fit the buffer. Both
// multipliers are odd, so distinct seeds give distinct texts even though the products wrap.
std::string Hex32(unsigned long long seed) {
    char text[40];
    std::snprintf(text, sizeof text, "%016llx%016llx", seed * 0x9E3779B97F4A7C15ull, ~seed * 0xC2B2AE3D27D4EB4Full);
    return text;
}

// The seed alone picks the table (1 to 12), vendor, size and hash: seed 13 gives table 2, Vendor
// 13 and size 4187. The doubled backslashes in path are JSON escapes, since path is pasted
// unchanged into both JSON texts.
fleet::StagedItem Item(const std::string& name, unsigned long long seed) {
    int table = 1 + static_cast<int>(seed % 12);
    std::string path = "C:\\\\Program Files\\\\Vendor " + std::to_string(seed % 97) + "\\\\" + name + ".exe";
    std::string body = "{\"md5\":\"" + Hex32(seed) + "\",\"processname\":\"" + path + "\",\"size\":" +
                       std::to_string(4096 + seed * 7) + "}";
    std::string ident = "[\"" + path + "\"," + std::to_string(4096 + seed * 7) + ",\"" + Hex32(seed) + "\"]";
    // Only ident is folded, and only ASCII letters; body keeps the path's case.
    for (char& c : ident)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return {table, ident, body};
}

// Depends on nothing but its arguments, so a second call for the same host yields the same items
// in the same order. Own seeds of different hosts cannot meet: a host uses 100 consecutive values
// and hosts lie 1000 apart. With 10,000 items, host 0 has 1009900 to 1009999 and host 1 starts at
// 1010900.
std::vector<fleet::StagedItem> Snapshot(int host, int items) {
    std::vector<fleet::StagedItem> snapshot;
    snapshot.reserve(items);
    int common = std::max(0, items - kOwnItems);
    for (int i = 0; i < common; ++i) snapshot.push_back(Item("common-" + std::to_string(i), i));
    for (int i = common; i < items; ++i)
        snapshot.push_back(Item("host-" + std::to_string(host) + "-own-" + std::to_string(i),
                                1000000ull + static_cast<unsigned long long>(host) * 1000 + i));
    return snapshot;
}

// All three figures are seconds. The target is an absolute limit on seconds; the baseline serves
// only for the printed ratio.
struct Line {
    const char* what;
    double seconds;
    double baseline;
    double target;
};

}  // namespace

int main(int argc, char** argv) {
    std::string store;
    int hosts = 100, items = 10000;
    // Arguments are read as name and value pairs. A value that is not a number becomes 0 through
    // atoi, which the check below refuses.
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--fleet")) store = argv[i + 1];
        else if (!std::strcmp(argv[i], "--hosts")) hosts = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--items")) items = std::atoi(argv[i + 1]);
    }
    if (store.empty() || hosts < 2 || items < kOwnItems) {
        std::fprintf(stderr, "usage: bench_fleet --fleet STORE --hosts N (>= 2) --items M (>= %d)\n", kOwnItems);
        return 2;
    }
    try {
        fleet::FleetStore fleetStore(fleet::OpenFleetDb(store, fleet::Access::kWrite), fleet::Access::kWrite);
        fleet::FleetDb& db = fleetStore.db();
        std::printf("== building %d hosts x %d items by pushes into %s\n", hosts, items, fleetStore.name().c_str());
        std::vector<double> pushes;
        auto built = Clock::now();
        for (int h = 0; h < hosts; ++h) {
            // Built before the clock starts, so generating the texts counts in the build total but
            // not in the push time.
            std::vector<fleet::StagedItem> snapshot = Snapshot(h, items);
            auto start = Clock::now();
            fleetStore.Push("host-" + std::to_string(h), nullptr, "bundle", 1798000000 + h, snapshot);
            pushes.push_back(Seconds(start));
            if ((h + 1) % 100 == 0) std::printf("   %d hosts, %.0f s\n", h + 1, Seconds(built));
            // Redirected output is usually block buffered; flushing shows progress while a long
            // build runs.
            std::fflush(stdout);
        }
        std::printf("   built in %.1f s\n", Seconds(built));

        // One more push, of a host already in the full fleet, and the store's
        // own cost of taking the same rows in bulk into a bare table.
        std::vector<fleet::StagedItem> again = Snapshot(hosts / 2, items);
        auto start = Clock::now();
        fleetStore.Push("host-" + std::to_string(hosts / 2), nullptr, "bundle", 1798100000, again);
        double push = Seconds(start);
        double load = 0;
        {
            fleet::Transaction transaction(db, true);
            start = Clock::now();
            db.Stage(again);
            // Read before the scope ends, so the rollback is not part of the load time.
            load = Seconds(start);
        }  // rolled back
        // Ascending order is needed by the table below, which takes the middle element as median
        // and the last as slowest. With 100 hosts the median is the element at index 50, the upper
        // of the two middle ones.
        std::sort(pushes.begin(), pushes.end());

        double groupBy = 0;
        {
            fleet::Transaction read(db, false);
            start = Clock::now();
            fleet::Rows rows = db.Query("SELECT item_id, count(*) FROM fleet_host_items GROUP BY item_id");
            groupBy = Seconds(start);
            // The row total is computed from the arguments, not counted in the store. By default
            // 100 snapshots of 10,000 make 1,000,000 rows, with 9,900 shared items and 100 own
            // ones per host, 19,900 distinct in what was generated.
            std::printf("   %zu distinct items over %lld host-item rows\n", rows.size(),
                        static_cast<long long>(hosts) * items);
        }
        // Opening and committing the read transaction stay outside the measured time. The
        // operation returns its result's size, which is printed beside the timings.
        auto timed = [&](auto operation) {
            fleet::Transaction read(db, false);
            auto begin = Clock::now();
            size_t count = operation();
            double seconds = Seconds(begin);
            read.Commit();
            return std::make_pair(seconds, count);
        };
        auto report = timed([&] { return fleetStore.Report(-1, "").size(); });
        auto outliers = timed([&] { return fleetStore.Outliers(1, "").size(); });
        auto baseline = timed([&] { return fleetStore.Baseline(fleet::HostsForShare(0.5, hosts), "").size(); });
        std::printf("   report %zu items, outliers %zu, baseline %zu\n", report.second, outliers.second,
                    baseline.second);

        const Line lines[] = {
            {"push (re-push into the full fleet)", push, load, 1.0},
            {"push, median while building", pushes[pushes.size() / 2], load, 1.0},
            {"push, slowest while building", pushes.back(), load, 1.0},
            {"report (all items)", report.first, groupBy, 5.0},
            {"outliers (max 1 host)", outliers.first, groupBy, 5.0},
            {"baseline (min share 0.5)", baseline.first, groupBy, 5.0},
        };
        std::printf("\n%-36s %10s %12s %8s %8s\n", "operation", "seconds", "store needs", "ratio", "target");
        bool all = true;
        for (const auto& line : lines) {
            // A push of 0.8 s against a load of 0.2 s prints ratio 4.0 and still passes its 1 s
            // target.
            bool pass = line.seconds <= line.target;
            all = all && pass;
            std::printf("%-36s %10.3f %12.3f %8.1f %7.0fs %s\n", line.what, line.seconds, line.baseline,
                        line.seconds / line.baseline, line.target, pass ? "PASS" : "MISS");
        }
        std::printf("(store needs: a push against loading its rows into a bare table (%s); the queries against "
                    "one GROUP BY item over all host-item rows)\n",
                    db.dialect() == fleet::Dialect::kPostgres ? "COPY" : "one prepared INSERT per row");
        // A missed target exits with 1, as does an exception; wrong arguments exit with 2.
        return all ? 0 : 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_fleet: %s\n", error.what());
        return 1;
    }
}
