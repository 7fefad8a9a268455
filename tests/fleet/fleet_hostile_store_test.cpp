// An SQLite fleet store is a file anyone may have made or changed: a root run
// refuses what merovin never puts in one (views, triggers, tables or indexes
// of another's), makes a new store 0600 without following what another user
// planted at its path, and gives up on a store that takes too long.
#include "fleet_fixture.h"
#include "support/skip.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace fleettest {
namespace {

namespace fs = std::filesystem;
using tooltest::Quote;

class FleetHostileStore : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) MEROVIN_SKIP() << "a root run beside an unprivileged user needs root";
        ASSERT_EQ(testsupport::RunCommand("command -v setpriv >/dev/null"), 0) << "setpriv (util-linux) is missing";
        ASSERT_EQ(chmod(dir_.path().c_str(), 0711), 0);
        shared_ = dir_.file("shared");
        ASSERT_EQ(mkdir(shared_.c_str(), 0700), 0);
        ASSERT_EQ(chmod(shared_.c_str(), 01777), 0);
        bundle_ = dir_.file("a.json");
        testsupport::WriteFile(bundle_, R"({"format":"merovin-study","version":1,"tables":{"WhiteProcess":[{"processname":"C:\\a.exe","md5":"aa"}]}})");
    }

    // Runs shell text as nobody in the shared folder; fails the test if it fails.
    void AsNobody(const std::string& shell) {
        std::string out;
        ASSERT_EQ(testsupport::RunCommand("cd " + Quote(shared_) +
                                              " && setpriv --reuid=nobody --regid=nogroup --clear-groups sh -c " +
                                              Quote(shell),
                                          &out, true),
                  0)
            << shell << "\n" << out;
    }

    // A sound store of one host, made by root and handed to nobody, 0666.
    std::string NobodysStore() {
        const std::string store = shared_ + "/fleet.db";
        Outcome push = Run({"push", bundle_, "--host", "HA"}, dir_.file("made.db"));
        EXPECT_EQ(push.status, 0) << push.err;
        fs::copy_file(dir_.file("made.db"), store, fs::copy_options::overwrite_existing);
        EXPECT_EQ(chown(store.c_str(), 65534, 65534), 0);
        EXPECT_EQ(chmod(store.c_str(), 0666), 0);
        return store;
    }

    Outcome Run(const std::vector<std::string>& verb, const std::string& store, const std::string& env = "") {
        std::vector<std::string> words{"fleet"};
        words.insert(words.end(), verb.begin(), verb.end());
        words.insert(words.end(), {"--fleet", store});
        // A store that hangs a verb is ended here, not by the test's timeout.
        return tooltest::Merovin(words, {env, "", "timeout 20"});
    }

    testsupport::TempDir dir_;
    std::string shared_;
    std::string bundle_;
};

std::string Sql(const std::string& store, const std::string& sql) {
    std::string out;
    EXPECT_EQ(testsupport::RunCommand("sqlcipher " + Quote(store) + " " + Quote(sql), &out, true), 0) << out;
    return out;
}

TEST_F(FleetHostileStore, WhatMerovinNeverMakesInAStoreIsRefusedAndRunsNothing) {
    const struct {
        const char* what;
        const char* sql;  // run by nobody on a sound store
        const char* named;
    } plants[] = {
        {"a trigger that writes elsewhere",
         "CREATE TABLE planted (x); CREATE TRIGGER spy AFTER INSERT ON fleet_host_items "
         "BEGIN INSERT INTO planted VALUES (new.item_id); END;",
         "the trigger 'spy'"},
        {"a view in the place of a table, over an endless query",
         "DROP TABLE fleet_host_items; CREATE VIEW fleet_host_items (host_id, item_id, body_id) AS "
         "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) SELECT 1, i, i FROM n;",
         "the view 'fleet_host_items'"},
        {"a table of another's beside the fleet's", "CREATE TABLE extra (x);", "the table 'extra'"},
        {"an index of another's", "CREATE INDEX by_length ON fleet_items (length(ident));",
         "the index 'by_length'"},
        {"a fleet table changed", "ALTER TABLE fleet_hosts ADD COLUMN note TEXT DEFAULT 'x';",
         "the table 'fleet_hosts' as defined there"},
    };
    const std::vector<std::vector<std::string>> verbs = {
        {"report"}, {"hosts"}, {"outliers"}, {"drift", "HA"}, {"push", bundle_, "--host", "HB"}};
    for (const auto& plant : plants) {
        const std::string store = NobodysStore();
        AsNobody("sqlcipher fleet.db " + Quote(plant.sql));
        const std::string before = testsupport::ReadFile(store);
        for (const auto& verb : verbs) {
            SCOPED_TRACE(std::string(plant.what) + ", fleet " + verb[0]);
            Outcome run = Run(verb, store);
            EXPECT_EQ(run.status, 1) << run.out << run.err;
            EXPECT_NE(run.err.find("the fleet store " + store + " holds " + plant.named + ", which merovin never makes"),
                      std::string::npos)
                << run.err;
            EXPECT_TRUE(testsupport::ReadFile(store) == before) << "the store was changed";
        }
    }
    // A view alone, in a file with no fleet tables yet: push makes nothing.
    const std::string store = shared_ + "/empty.db";
    AsNobody("sqlcipher empty.db 'CREATE VIEW v AS SELECT 1;' && chmod 666 empty.db");
    Outcome push = Run({"push", bundle_, "--host", "HB"}, store);
    EXPECT_EQ(push.status, 1);
    EXPECT_NE(push.err.find("holds the view 'v', which merovin never makes"), std::string::npos) << push.err;
    EXPECT_EQ(Sql(store, "SELECT count(*) FROM sqlite_master"), "1\n");
}

TEST_F(FleetHostileStore, ANewStoreIsMadeOwnerOnlyAndNeverWhereAnotherUserPointed) {
    const std::string secret = dir_.file("secret");
    testsupport::WriteFile(secret, "root's own file");
    ASSERT_EQ(chmod(secret.c_str(), 0600), 0);
    const std::string missing = dir_.file("made-by-a-link");
    const struct {
        const char* what;
        bool byRoot;        // else by nobody
        std::string shell;  // run in the shared folder
        const char* refusal;  // "" when push makes the store
    } plants[] = {
        {"nothing", false, "true", ""},
        {"a dangling link of nobody's", false, "ln -s " + Quote(missing) + " fleet.db", "a link of another user"},
        {"a link of nobody's to root's file", false, "ln -s " + Quote(secret) + " fleet.db", "a link of another user"},
        {"a dangling link of root's", true, "ln -s " + Quote(missing) + " fleet.db", "a link to a missing file"},
        {"an empty file of nobody's, 0666", false, "touch fleet.db && chmod 666 fleet.db",
         "an empty file of another user"},
        {"an empty file of root's that others can write", true, "touch fleet.db && chmod 666 fleet.db",
         "an empty file that others can write"},
        {"a link at the journal's name", false, "ln -s " + Quote(secret) + " fleet.db-journal", ""},
    };
    for (const auto& plant : plants) {
        SCOPED_TRACE(plant.what);
        for (const auto& entry : fs::directory_iterator(shared_)) fs::remove(entry.path());
        const std::string store = shared_ + "/fleet.db";
        if (plant.byRoot)
            ASSERT_EQ(testsupport::RunCommand("cd " + Quote(shared_) + " && " + plant.shell), 0);
        else
            AsNobody(plant.shell);
        Outcome push = Run({"push", bundle_, "--host", "HA"}, store);
        EXPECT_EQ(testsupport::ReadFile(secret), "root's own file");
        EXPECT_FALSE(fs::exists(fs::symlink_status(missing))) << "a link was followed";
        if (*plant.refusal) {
            EXPECT_EQ(push.status, 1) << push.err;
            EXPECT_NE(push.err.find(plant.refusal), std::string::npos) << push.err;
            continue;
        }
        EXPECT_EQ(push.status, 0) << push.err;
        struct stat made {};
        ASSERT_EQ(lstat(store.c_str(), &made), 0);
        EXPECT_TRUE(S_ISREG(made.st_mode));
        EXPECT_EQ(made.st_uid, 0u);
        EXPECT_EQ(made.st_mode & 07777, 0600u);
        EXPECT_EQ(Sql(store, "SELECT count(*) FROM fleet_hosts"), "1\n");
    }
}

TEST_F(FleetHostileStore, AReadingVerbGivesUpAtItsTimeLimit) {
    const std::string store = dir_.file("big.db");
    ASSERT_EQ(Run({"push", bundle_, "--host", "HA"}, store).status, 0);
    // Many rows of the fleet's own schema: a long answer, never an endless one.
    Sql(store,
        "WITH RECURSIVE n(i) AS (SELECT 2 UNION ALL SELECT i + 1 FROM n WHERE i < 300000) "
        "INSERT INTO fleet_host_items (host_id, item_id, body_id) SELECT 1, i, i FROM n;");
    Outcome slow = Run({"report"}, store, "MEROVIN_FLEET_TIME_LIMIT=0.001");
    EXPECT_EQ(slow.status, 1) << slow.out;
    EXPECT_NE(slow.err.find("the fleet store " + store + " did not answer within the time limit of 0.001 s"),
              std::string::npos)
        << slow.err;
    EXPECT_NE(slow.err.find("MEROVIN_FLEET_TIME_LIMIT"), std::string::npos) << slow.err;
    EXPECT_EQ(Run({"report"}, store).status, 0);
    for (const char* bad : {"0", "-1", "x", "", "1e999"}) {
        Outcome refused = Run({"report"}, store, std::string("MEROVIN_FLEET_TIME_LIMIT=") + Quote(bad));
        EXPECT_EQ(refused.status, 1) << bad << ": " << refused.err;
        EXPECT_NE(refused.err.find("MEROVIN_FLEET_TIME_LIMIT must be"), std::string::npos) << refused.err;
    }
}

}  // namespace
}  // namespace fleettest
