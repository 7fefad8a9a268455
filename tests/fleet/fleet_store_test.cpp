// What the fleet store holds and who may make one: items of any length on
// both back ends, the content a host holds now, and reading verbs that never
// create or change a store.
#include "fleet_fixture.h"

#include "fleet_store.h"

#include <random>

namespace fleettest {
namespace {

using FleetStoreTest = FleetTest;

// Characters drawn at random, so that no compression brings the text under
// an index's limit: ASCII and two-byte letters.
std::string RandomText(size_t characters, unsigned seed) {
    std::mt19937 random(seed);
    std::string text;
    for (size_t i = 0; i < characters; ++i) {
        unsigned c = random() % 2 ? 0x21 + random() % 0x5E : 0xC0 + random() % 0x190;
        if (c == '"' || c == '\\') c = 'q';
        if (c < 0x80) {
            text += static_cast<char>(c);
        } else {
            text += static_cast<char>(0xC0 | (c >> 6));
            text += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return text;
}

TEST_P(FleetStoreTest, ItemsOfAnyLengthFit) {
    const std::string path = "C:\\\\" + RandomText(3000, 1) + ".exe";  // as JSON text
    const std::string products = RandomText(20000, 2);
    std::string bundle = WriteBundle(
        "long.json", "{\"TerminalInfo\":[{\"onlyid\":\"HL\",\"product\":\"" + products +
                         "\"}],\"WhiteProcess\":[{\"processname\":\"" + path + "\",\"size\":1,\"md5\":\"aa\"}]}");
    for (const char* host : {"HL", "HM"}) {
        Outcome push = Fleet({"push", bundle, "--host", host});
        ASSERT_EQ(push.status, 0) << push.err;
    }
    Json::Value report = FleetJson({"report"});
    ASSERT_EQ(report["items"].size(), 2u);
    for (const auto& item : report["items"]) {
        EXPECT_EQ(item["hosts"].asInt(), 2);
        if (item["table"] == "TerminalInfo") EXPECT_EQ(item["item"]["product"].asString(), products);
        else EXPECT_EQ(item["item"]["processname"].asString(), "C:\\" + path.substr(4));
    }
}

TEST_P(FleetStoreTest, AnItemShowsTheLatestContentAHostHoldsNow) {
    auto bundle = [&](const std::string& md5) {
        return WriteBundle("agent-" + md5 + ".json",
                           R"({"RunWinWhiteProcess":[{"processname":"C:\\agent.exe","md5":")" + md5 + "\"}]}");
    };
    auto shown = [&](const std::vector<std::string>& verb) {
        Counts counts = Report();
        EXPECT_EQ(counts.size(), 1u);
        Outcome baseline = Fleet(verb);
        EXPECT_EQ(baseline.status, 0) << baseline.err;
        std::string report = counts.empty() ? "" : counts.begin()->first;
        return report.substr(report.find("md5") + 6, 2) + " " + baseline.out.substr(baseline.out.find("md5") + 6, 2);
    };
    const std::vector<std::string> baseline{"baseline", "--min-share", "0.1"};
    for (const char* host : {"HA", "HB", "HC"}) ASSERT_EQ(Fleet({"push", bundle("01"), "--host", host}).status, 0);
    for (const char* host : {"HA", "HB", "HC"}) ASSERT_EQ(Fleet({"push", bundle("02"), "--host", host}).status, 0);
    EXPECT_EQ(shown(baseline), "02 02");
    ASSERT_EQ(Fleet({"push", bundle("03"), "--host", "HA"}).status, 0);
    EXPECT_EQ(shown(baseline), "03 03");  // the latest push
    // HA gives the item up: of those who hold it still, HB and HC, the latest.
    ASSERT_EQ(Fleet({"push", WriteBundle("none.json", "{}"), "--host", "HA"}).status, 0);
    EXPECT_EQ(shown(baseline), "02 02");
    // Of two holders left, the one that pushed later; not the first, nor the
    // greatest content.
    ASSERT_EQ(Fleet({"push", bundle("06"), "--host", "HA"}).status, 0);
    ASSERT_EQ(Fleet({"push", bundle("04"), "--host", "HB"}).status, 0);
    ASSERT_EQ(Fleet({"push", bundle("05"), "--host", "HC"}).status, 0);
    ASSERT_EQ(Fleet({"push", WriteBundle("none.json", "{}"), "--host", "HC"}).status, 0);
    EXPECT_EQ(shown(baseline), "04 04");
}

TEST_P(FleetStoreTest, ReadingVerbsNeverMakeOrChangeAStore) {
    const std::vector<std::vector<std::string>> reading = {
        {"hosts"}, {"report"}, {"outliers"}, {"baseline", "--min-share", "0.5"}, {"drift", "HA"}};
    if (!postgres()) {
        const std::string missing = file("typo.sqlite");
        for (const auto& verb : reading) {
            std::vector<std::string> words{"fleet"};
            words.insert(words.end(), verb.begin(), verb.end());
            words.insert(words.end(), {"--fleet", missing});
            Outcome run = tooltest::Merovin(words);
            EXPECT_EQ(run.status, 1) << verb[0];
            EXPECT_NE(run.err.find("no fleet store at " + missing + ": push creates one"), std::string::npos)
                << run.err;
            EXPECT_FALSE(testsupport::FileExists(missing)) << verb[0];
        }
    }
    // Another program's database: refused by every verb, push included, and
    // left as it was.
    auto tables = [&]() {
        return server()->Psql(database(), "SELECT tablename FROM pg_tables WHERE schemaname = 'public' ORDER BY 1");
    };
    auto state = [&]() {
        if (postgres()) return tables() + server()->Psql(database(), "SELECT * FROM users");
        return testsupport::ReadFile(store());
    };
    if (postgres()) {
        Outcome hosts = Fleet({"hosts"});  // a new database reads as an empty fleet, and stays empty
        EXPECT_EQ(hosts.status, 0) << hosts.err;
        EXPECT_NE(hosts.out.find("0 hosts in the fleet"), std::string::npos) << hosts.out;
        EXPECT_EQ(tables(), "");
        server()->Psql(database(), "CREATE TABLE users (name text); INSERT INTO users VALUES ('ada')");
    } else {
        std::string out;
        ASSERT_EQ(testsupport::RunCommand("sqlcipher " + tooltest::Quote(store()) +
                                              " 'CREATE TABLE users(name TEXT); INSERT INTO users VALUES(\"ada\");'",
                                          &out, true),
                  0)
            << out;
    }
    const std::string before = state();
    auto all = reading;
    all.push_back({"push", DemoStudy("a.db"), "--host", "HA"});
    for (const auto& verb : all) {
        Outcome run = Fleet(verb);
        EXPECT_EQ(run.status, 1) << verb[0];
        EXPECT_NE(run.err.find("is not a fleet store: it holds tables of its own"), std::string::npos) << run.err;
        EXPECT_EQ(state(), before) << verb[0];
    }
}

// The hosts a share of the fleet asks for: the share of the count, rounded up,
// where a product that is whole but for the binary fraction's error counts as
// whole (0.55 of 100 hosts is 55, not 56), and always at least one host.
TEST(FleetShare, HostsForShareRoundsUpAndTakesAWholeProductAsWhole) {
    const struct {
        double share;
        std::int64_t total;
        std::int64_t hosts;
    } cases[] = {
        {0.55, 100, 55}, {0.07, 100, 7}, {0.28, 25, 7}, {0.3, 10, 3},   {0.5, 3, 2},
        {0.01, 150, 2},  {0.0, 10, 1},   {0.5, 0, 1},   {1.0, 1, 1},    {1.0, 7, 7},
        {1.0, 100, 100}, {1.0, 1000, 1000}, {1.0, 123457, 123457},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fleet::HostsForShare(c.share, c.total), c.hosts) << c.share << " of " << c.total;
}

INSTANTIATE_TEST_SUITE_P(Backends, FleetStoreTest, ::testing::Values(Backend::kSqlite, Backend::kPostgres),
                         BackendName);

}  // namespace
}  // namespace fleettest
