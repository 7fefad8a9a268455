// What a fleet push refuses, and what it keeps as it is: studies it cannot
// open, bundles it must not trust, hostile names and texts, a push killed
// half-way, a server it cannot reach; and the fleet's command line.
#include "fleet_fixture.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

extern char** environ;

namespace fleettest {
namespace {

class FleetFaults : public FleetTest {
protected:
    // What a failed push must leave alone: the hosts (but for the times of
    // their pushes) and every count.
    std::string State() const {
        Outcome hosts = Fleet({"hosts", "--json"});
        Outcome report = Fleet({"report", "--json"});
        EXPECT_TRUE(Exits(hosts, 0));
        Json::Value parsed = StrictJson(hosts.out);
        for (auto& host : parsed["hosts"]) {
            host.removeMember("pushed_at");
            host.removeMember("last_push");
        }
        return Compact(parsed) + Compact(StrictJson(report.out));
    }
};

TEST_P(FleetFaults, PushRefusesWhatItCannotTrustAndChangesNothing) {
    Outcome first = Fleet({"push", DemoStudy("a.db"), "--host", "A"});
    ASSERT_TRUE(Exits(first, 0));
    const std::string before = State();

    // A study under another key.
    std::string keyed = file("keyed.db");
    ASSERT_TRUE(Exits(tooltest::Merovin({"--db", keyed, "add", "Script",
                                 std::string(testsupport::kSourceDir) + "/examples/Script.json"},
                                {"MEROVIN_STORE_KEY=the-other-key", ""}), 0));
    // A signed bundle, then cut short and altered.
    Outcome exported = tooltest::Merovin({"--db", file("a.db"), "export"}, {"MEROVIN_BUNDLE_KEY=k1", ""});
    ASSERT_TRUE(Exits(exported, 0));
    const std::string bundle = exported.out;
    testsupport::WriteFile(file("truncated.json"), bundle.substr(0, bundle.size() / 2));
    std::string tampered = bundle;
    size_t at = tampered.find("svchost.exe");
    ASSERT_NE(at, std::string::npos);
    tampered[at] = 'S';
    testsupport::WriteFile(file("tampered.json"), tampered);
    testsupport::WriteFile(file("signed.json"), bundle);
    // An encrypted study opens with random bytes, now and then with '{': it is
    // still read as a database (and this one is none), not as a bundle.
    testsupport::WriteFile(file("brace.db"), std::string("{\"tables\"\0\x01\x02", 12) + std::string(4096, '\x7f'));

    struct Case {
        std::string path;
        std::string env;
        const char* says;
    };
    const Case cases[] = {
        {keyed, "", "MEROVIN_STORE_KEY"},
        {file("truncated.json"), "MEROVIN_BUNDLE_KEY=k1", "carries no MAC"},
        {file("tampered.json"), "MEROVIN_BUNDLE_KEY=k1", "does not match its MAC"},
        {file("signed.json"), "MEROVIN_BUNDLE_KEY=k2", "does not match its MAC"},
        {WriteBundle("unknown.json", R"({"WhiteProcess":[],"Firewall":[{"rule":1}]})"), "",
         "unknown table \"Firewall\""},
        {WriteBundle("notarray.json", R"({"Driver":{"fullpath":"x"}})"), "", "Driver is not an array"},
        {file("missing.json"), "", "the file does not exist"},
        {file("brace.db"), "", "not a study database"},
    };
    for (const auto& testCase : cases) {
        Outcome run = Fleet({"push", testCase.path, "--host", "A"}, testCase.env);
        EXPECT_TRUE(Exits(run, 1)) << testCase.path;
        EXPECT_NE(run.err.find(testCase.says), std::string::npos) << testCase.path << ":\n" << run.err;
        EXPECT_EQ(State(), before) << testCase.path;
    }
    Outcome trusted = Fleet({"push", file("signed.json"), "--host", "A"}, "MEROVIN_BUNDLE_KEY=k1");
    EXPECT_TRUE(Exits(trusted, 0));
}

TEST_P(FleetFaults, HostileNamesAndTextsAreStoredAsTheyAre) {
    // Quotes, backslashes, SQL, and bytes that are not UTF-8 in an item.
    const std::string processName = R"(C:\\x'); DELETE FROM fleet_items;--\\\"q\" $1 %s)" "\xff\xc3" R"(.exe)";
    const std::string item = "{\"md5\":\"ab\",\"processname\":\"" + processName + "\",\"size\":1}";
    std::string bundle = WriteBundle("hostile.json", "{\"WhiteProcess\":[" + item + "]}");
    const std::string names[] = {"x'); DROP TABLE fleet_hosts;--", "back\\slash \"quoted\" $1", "Ünïcödé 主机"};
    for (const auto& name : names) {
        Outcome run = Fleet({"push", bundle, "--host", name, "--group", name});
        ASSERT_TRUE(Exits(run, 0)) << name;
    }
    Json::Value hosts = FleetJson({"hosts"});
    ASSERT_EQ(hosts["hosts"].size(), 3u);
    std::vector<std::string> stored;
    for (const auto& host : hosts["hosts"]) {
        stored.push_back(host["host"].asString());
        EXPECT_EQ(host["group"], host["host"]);
    }
    std::vector<std::string> expected(std::begin(names), std::end(names));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(stored, expected);
    Outcome text = Fleet({"report"});
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_NE(text.out.find(item), std::string::npos) << text.out;  // the bytes as pushed
    Outcome report = Fleet({"report", "--json"});
    ASSERT_TRUE(Exits(report, 0));
    Json::Value parsed = StrictJson(report.out);
    std::string hex;
    for (unsigned char byte : tooltest::ParseJson(item)["processname"].asString()) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", byte);
        hex += pair;
    }
    EXPECT_EQ(parsed["items"][0]["bytes"]["processname"].asString(), hex);
    ASSERT_EQ(parsed["items"].size(), 1u);
    EXPECT_EQ(parsed["items"][0]["hosts"].asInt(), 3);
    EXPECT_EQ(parsed["items"][0]["share"].asDouble(), 1.0);

    // A name a person could not read back is refused before anything is written.
    const std::string before = State();
    for (const std::string bad : {"\xff\xfe", "two\nlines", ""}) {
        Outcome run = Fleet({"push", bundle, "--host", bad});
        EXPECT_TRUE(Exits(run, 2));
        EXPECT_NE(run.err.find("--host must be 1 to 255 bytes of UTF-8"), std::string::npos) << run.err;
    }
    EXPECT_EQ(State(), before);
}

// The tool started with the server's password. Its private temporary files
// (its log among them) go to tempDir: a run killed with SIGKILL cannot remove
// them, so they must lie in the test's own folder and go with it.
pid_t SpawnMerovin(const std::vector<std::string>& args, const std::string& password, const std::string& tempDir) {
    std::vector<std::string> env;
    for (char** entry = environ; *entry; ++entry) {
        std::string setting = *entry;
        if (setting.rfind("MEROVIN_", 0) == 0 || setting.rfind("TRACESINK_", 0) == 0 ||
            setting.rfind("PGPASSWORD=", 0) == 0 || setting.rfind("TMPDIR=", 0) == 0)
            continue;
        env.push_back(setting);
    }
    env.push_back("PGPASSWORD=" + password);
    env.push_back("TMPDIR=" + tempDir);
    std::vector<std::string> words{tooltest::MerovinPath()};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv, envp;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    for (auto& setting : env) envp.push_back(setting.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

TEST_P(FleetFaults, APushKilledHalfWayLeavesTheOldSnapshot) {
    Outcome first = Fleet({"push", DemoStudy("a.db"), "--host", "A"});
    ASSERT_TRUE(Exits(first, 0));

    std::string items;
    for (int i = 0; i < 20000; ++i)
        items += std::string(i ? ",\n" : "") + "{\"md5\":\"" + std::to_string(i) +
                 "\",\"processname\":\"C:\\\\big\\\\" + std::to_string(i) + ".exe\",\"size\":" + std::to_string(i) + "}";
    std::string big = WriteBundle("big.json", "{\"WhiteProcess\":[" + items + "]}");
    const std::string toolTemp = file("tool-temp");
    std::filesystem::create_directory(toolTemp);

    // The push of the big bundle, killed the given time after its first write
    // (never, for a negative time); its exit status, and how long it wrote.
    auto backends = [&] {
        return server()->Psql(database(), "SELECT count(*) FROM pg_stat_activity WHERE application_name = "
                                          "'merovin-fleet' AND backend_xid IS NOT NULL");
    };
    auto push = [&](const std::string& host, int killAfterMs, int* wroteMs) {
        pid_t pid = SpawnMerovin({"fleet", "push", big, "--host", host, "--fleet", store()},
                                 server() ? server()->password() : "", toolTemp);
        EXPECT_GT(pid, 0);
        int status = 0;
        bool ended = false;
        auto poll = [&] { ended = ended || waitpid(pid, &status, WNOHANG) == pid; };
        // Each look at the server starts a psql: a few a second are enough.
        const auto every = std::chrono::milliseconds(postgres() ? 20 : 1);
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!ended && std::chrono::steady_clock::now() < deadline &&
               !(postgres() ? backends() == "1\n" : testsupport::FileExists(store() + "-journal"))) {
            poll();
            std::this_thread::sleep_for(every);
        }
        EXPECT_TRUE(ended || std::chrono::steady_clock::now() < deadline) << "the push wrote nothing in 60 s";
        auto firstWrite = std::chrono::steady_clock::now();
        auto killAt = firstWrite + std::chrono::milliseconds(killAfterMs < 0 ? 60000 : killAfterMs);
        while (!ended && std::chrono::steady_clock::now() < killAt) {
            poll();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (!ended) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
        }
        *wroteMs = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                        std::chrono::steady_clock::now() - firstWrite)
                                        .count());
        // The server ends the killed session's transaction; wait for that.
        const auto released = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (postgres() && backends() != "0\n" && std::chrono::steady_clock::now() < released)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_TRUE(!postgres() || backends() == "0\n") << "the server kept the killed push's session for 60 s";
        return status;
    };
    // How long such a push writes, measured on a re-push of another host.
    int wroteMs = 0, status = 0;
    for (int round = 0; round < 2; ++round) {
        status = push("calibration", -1, &wroteMs);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the push failed on its own";
    }
    const std::string before = State();
    // From its first write on, later and later, until one push gets through.
    // A kill that lands after the commit finds the new snapshot whole; any
    // other must find the old one.
    std::vector<std::pair<int, std::string>> killedStates;
    bool through = false;
    for (int attempt = 0, killAfter = 0; attempt < 16 && !through;
         ++attempt, killAfter = std::max(wroteMs / 2, killAfter * 5 / 4)) {
        int ignored = 0;
        status = push("A", killAfter, &ignored);
        if (WIFSIGNALED(status)) {
            killedStates.emplace_back(killAfter, State());
            if (killedStates.back().second == before) continue;
            through = true;  // killed after its commit, or a part of it was kept: checked below
        } else {
            through = WIFEXITED(status) && WEXITSTATUS(status) == 0;
            ASSERT_TRUE(through) << "the push failed on its own";
        }
    }
    ASSERT_TRUE(through) << "no push got through";
    // The whole new snapshot, as a push that nobody kills leaves it.
    int ignored = 0;
    status = push("A", -1, &ignored);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the push failed on its own";
    const std::string after = State();
    EXPECT_NE(after, before);
    for (const auto& [killAfter, state] : killedStates)
        EXPECT_TRUE(state == before || state == after)
            << "killed " << killAfter << " ms after its first write, of " << wroteMs << ": a part of the push was kept";
    // The first kill comes as soon as the push has begun to write; later ones
    // may find it done already, as load decides.
    ASSERT_FALSE(killedStates.empty()) << "the push ended before it could be killed in its transaction";
    EXPECT_EQ(killedStates.front().second, before) << "killed at its first write, yet the push was kept";
}

INSTANTIATE_TEST_SUITE_P(Backends, FleetFaults, ::testing::Values(Backend::kSqlite, Backend::kPostgres),
                         BackendName);

// The server's faults: nothing of the password is ever printed.
class FleetServerFaults : public FleetTest {};

TEST_P(FleetServerFaults, UnreachableServerOrWrongPasswordFailsClearly) {
    const std::string secret = "Hunter2-secret";
    const std::string withSecret = "postgresql://merovin:" + secret + "@/" + database();
    struct Case {
        std::string url;
        std::string env;
        const char* says;
    };
    const Case cases[] = {
        {withSecret + "?host=" + server()->socketDir(), "", "password authentication failed"},
        {store(), "PGPASSWORD=" + secret, "password authentication failed"},
        {withSecret + "?host=" + file("no-server"), "", "No such file or directory"},
        {"postgresql://merovin@/fleet?host=" + file("no-server") + "&password=" + secret, "", "cannot connect"},
    };
    for (const auto& testCase : cases) {
        Outcome run = tooltest::Merovin({"fleet", "hosts", "--fleet", testCase.url}, {testCase.env, ""});
        EXPECT_TRUE(Exits(run, 1)) << testCase.url;
        EXPECT_NE(run.err.find("cannot connect to the fleet store"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(testCase.says), std::string::npos) << run.err;
        EXPECT_EQ((run.out + run.err).find(secret), std::string::npos) << run.err;
    }
}

TEST_P(FleetServerFaults, AStoreOfANewerSchemaIsRefused) {
    ASSERT_TRUE(Exits(Fleet({"push", WriteBundle("empty.json", "{}"), "--host", "A"}), 0));  // creates the schema
    server()->Psql(database(), "DELETE FROM fleet_hosts");
    server()->Psql(database(), "UPDATE fleet_schema SET version = 99");
    Outcome run = Fleet({"push", DemoStudy("a.db")});
    EXPECT_TRUE(Exits(run, 1));
    EXPECT_NE(run.err.find("has schema version 99"), std::string::npos) << run.err;
    EXPECT_EQ(server()->Psql(database(), "SELECT count(*) FROM fleet_hosts"), "0\n");
}

INSTANTIATE_TEST_SUITE_P(Server, FleetServerFaults, ::testing::Values(Backend::kPostgres), BackendName);

TEST(FleetCommandLine, HelpAndUsageErrors) {
    Outcome overview = tooltest::Merovin({"fleet", "--help"});
    EXPECT_TRUE(Exits(overview, 0));
    for (const char* verb : {"push", "hosts", "report", "outliers", "baseline", "drift"}) {
        EXPECT_NE(overview.out.find(std::string("merovin fleet ") + verb), std::string::npos) << verb;
        Outcome help = tooltest::Merovin({"fleet", verb, "--help"});
        EXPECT_EQ(help.status, 0) << verb;
        EXPECT_EQ(help.out.rfind(std::string("usage: merovin fleet ") + verb, 0), 0u) << help.out;
    }
    EXPECT_NE(tooltest::Merovin({"--help"}).out.find("merovin fleet VERB"), std::string::npos);

    struct Case {
        std::vector<std::string> args;
        const char* says;
    };
    const Case cases[] = {
        {{"fleet"}, "no fleet verb given"},
        {{"fleet", "frob", "--fleet", "x.db"}, "unknown fleet verb 'frob'"},
        {{"fleet", "hosts"}, "give --fleet STORE"},
        {{"fleet", "push", "--fleet", "x.db"}, "too few arguments"},
        {{"fleet", "baseline", "--fleet", "x.db"}, "baseline needs --min-share"},
        {{"fleet", "baseline", "--fleet", "x.db", "--min-share", "1.5"}, "--min-share takes a share above 0"},
        {{"fleet", "drift", "A", "--fleet", "x.db", "--min-share", "0"}, "--min-share takes a share above 0"},
        {{"fleet", "outliers", "--fleet", "x.db", "--max-hosts", "0"}, "--max-hosts takes a whole number"},
        {{"fleet", "hosts", "--fleet", "x.db", "--table", "Driver"}, "fleet hosts does not take --table"},
        {{"fleet", "report", "--fleet", "x.db", "--table", "Nope"}, "unknown table 'Nope'"},
        {{"fleet", "hosts", "--fleet", "x.db", "--frob"}, "unknown option --frob"},
    };
    testsupport::TempDir dir;
    for (const auto& testCase : cases) {
        std::vector<std::string> args = testCase.args;
        for (auto& arg : args)
            if (arg == "x.db") arg = dir.file("x.db");
        Outcome run = tooltest::Merovin(args);
        EXPECT_TRUE(Exits(run, 2)) << testCase.says;
        EXPECT_NE(run.err.find(testCase.says), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("usage: merovin fleet"), std::string::npos) << run.err;
    }
    EXPECT_FALSE(testsupport::FileExists(dir.file("x.db")));
}

}  // namespace
}  // namespace fleettest
