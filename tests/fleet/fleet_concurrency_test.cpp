// Many stations at once against one new PostgreSQL database: first pushes of
// studies that share most of their items, each in its own order, and first
// reads. Every run must succeed and the counts must be exact.
#include "fleet_fixture.h"

#include <algorithm>
#include <chrono>
#include <random>
#include <thread>

namespace fleettest {
namespace {

using FleetConcurrency = FleetTest;

constexpr int kStations = 8;
constexpr int kItems = 10000;  // per station
constexpr int kPool = 12000;   // the items the stations draw theirs from

// Runs each argument list as its own merovin at the same time.
std::vector<Outcome> AllAtOnce(const std::vector<std::vector<std::string>>& runs, const std::string& env) {
    std::vector<Outcome> outcomes(runs.size());
    std::vector<std::thread> threads;
    for (size_t i = 0; i < runs.size(); ++i)
        threads.emplace_back([&, i] { outcomes[i] = tooltest::Merovin(runs[i], {env, ""}); });
    for (auto& thread : threads) thread.join();
    return outcomes;
}

TEST_P(FleetConcurrency, FirstReadsOfANewDatabaseAtOnce) {
    std::vector<std::vector<std::string>> runs(kStations, {"fleet", "hosts", "--fleet", store()});
    for (const auto& run : AllAtOnce(runs, env())) {
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.out.find("0 hosts in the fleet"), std::string::npos) << run.out;
    }
}

TEST_P(FleetConcurrency, FirstPushesOfOverlappingStudiesAtOnce) {
    // Station s holds pool items s*250 .. s*250+9999 (mod the pool), added in
    // an order of its own; every item's count is known beforehand. Then every
    // station pushes again at once, each item with a new digest (an update
    // that every station took): each item shows the new content.
    for (const std::string md5 : {"m1", "m2"}) {
        std::map<int, int> holders;
        std::vector<std::vector<std::string>> pushes, imports;
        for (int s = 0; s < kStations; ++s) {
            std::vector<int> mine;
            for (int i = 0; i < kItems; ++i) mine.push_back((s * 250 + i) % kPool);
            std::shuffle(mine.begin(), mine.end(), std::mt19937(static_cast<unsigned>(s)));
            std::string items;
            for (int item : mine) {
                ++holders[item];
                items += std::string(items.empty() ? "" : ",") + "{\"processname\":\"C:\\\\pool\\\\p" +
                         std::to_string(item) + ".exe\",\"size\":" + std::to_string(item) + ",\"md5\":\"" + md5 + "\"}";
            }
            const std::string name = md5 + "-s" + std::to_string(s);
            std::string bundle = WriteBundle(name + ".json", "{\"RunWinWhiteProcess\":[" + items + "]}");
            imports.push_back({"--db", file(name + ".db"), "import", bundle});
            pushes.push_back({"fleet", "push", file(name + ".db"), "--host", "S" + std::to_string(s), "--fleet", store()});
        }
        for (const auto& run : AllAtOnce(imports, "")) ASSERT_EQ(run.status, 0) << run.err;

        for (const auto& run : AllAtOnce(pushes, env())) {
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_NE(run.out.find("pushed 10000 items of study"), std::string::npos) << run.out << run.err;
        }
        Json::Value hosts = FleetJson({"hosts"});
        ASSERT_EQ(hosts["hosts"].size(), static_cast<unsigned>(kStations));
        for (const auto& host : hosts["hosts"]) EXPECT_EQ(host["total"].asInt(), kItems) << host["host"].asString();
        Json::Value report = FleetJson({"report"});
        std::map<int, int> counted;
        for (const auto& item : report["items"]) {
            counted[item["item"]["size"].asInt()] = item["hosts"].asInt();
            EXPECT_EQ(item["item"]["md5"].asString(), md5);
        }
        EXPECT_EQ(counted, holders);
    }
}

// A push that the server refuses for a deadlock with another transaction is
// tried again and then stored whole. The other transaction here holds
// fleet_items against every write, waits until the push (which has locked its
// host's row) waits for fleet_items, then asks for that row: the server's
// deadlock check runs first in the push, which waited first, and ends its
// transaction; the other one then goes through and lets the push's retry in.
TEST_P(FleetConcurrency, APushMetByADeadlockIsTriedAgainAndStoredWhole) {
    const std::string study = DemoStudy("ha.db");
    ASSERT_TRUE(Exits(Fleet({"push", study, "--host", "HA"}), 0));
    const std::string locked = "SELECT count(*) FROM pg_locks WHERE relation = 'fleet_items'::regclass AND ";
    std::thread other([&] {
        server()->Psql(database(),
                       "BEGIN; LOCK TABLE fleet_items IN SHARE ROW EXCLUSIVE MODE; "
                       "DO $$ BEGIN FOR i IN 1..6000 LOOP EXIT WHEN (" + locked + "NOT granted) > 0; "
                       "PERFORM pg_sleep(0.01); END LOOP; END $$; "
                       "UPDATE fleet_hosts SET source = source WHERE name = 'HA'; COMMIT;");
    });
    for (int i = 0; i < 6000 && server()->Psql(database(), locked + "granted AND mode = 'ShareRowExclusiveLock'") != "1\n";
         ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    Outcome again = Fleet({"push", study, "--host", "HA"});
    other.join();
    EXPECT_TRUE(Exits(again, 0));
    EXPECT_NE(again.err.find("met another push"), std::string::npos) << again.err;
    EXPECT_NE(again.err.find("trying again, attempt 2 of"), std::string::npos) << again.err;
    Json::Value hosts = FleetJson({"hosts"});
    ASSERT_EQ(hosts["hosts"].size(), 1u);
    EXPECT_EQ(hosts["hosts"][0]["total"].asInt(), tooltest::TotalExampleItems());
}

INSTANTIATE_TEST_SUITE_P(Server, FleetConcurrency, ::testing::Values(Backend::kPostgres), BackendName);

}  // namespace
}  // namespace fleettest
