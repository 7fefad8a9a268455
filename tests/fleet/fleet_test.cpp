// Pushing studies and bundles into a fleet, and what the fleet then says:
// hosts, counts and shares, outliers, a baseline that import takes back,
// drift both ways; the same on SQLite and on PostgreSQL.
#include "fleet_fixture.h"

namespace fleettest {
namespace {

// The raw string keeps JSON's own escapes, so each doubled backslash is one backslash once parsed.
// The item carries no id, so its parsed form can match the report's, which has none either.
const std::string kExtraProcess =
    R"({"processname":"C:\\Tools\\only-on-b.exe","size":4242,"md5":"0123456789abcdef0123456789abcdef"})";
const std::string kExtraDriver =
    R"({"fullpath":"C:\\Windows\\System32\\drivers\\only-on-c.sys","size":77,"md5":"fedcba9876543210fedcba9876543210","type":1,"reserve":0})";

// Counts one host's items in one table. A table missing from the listing reads as null and so as
// 0, while an unknown host fails the test and gives -1, which no expected count can equal.
long long HostItems(const Json::Value& hosts, const std::string& name, const std::string& table) {
    for (const auto& host : hosts["hosts"])
        if (host["host"].asString() == name) return host["items"][table].asInt64();
    ADD_FAILURE() << "no host " << name << " in " << Compact(hosts);
    return -1;
}

// Parses and compacts the item first, so that it is spelled the way the keys of Counts are: table,
// a space, compact JSON. The match is on the whole text, so the item needs every field the fleet
// reports for it. An item nobody holds has no entry and counts as 0.
long long Count(const Counts& counts, const std::string& table, const std::string& itemJson) {
    std::string key = table + " " + Compact(tooltest::ParseJson(itemJson));
    auto found = counts.find(key);
    return found == counts.end() ? 0 : found->second;
}

// Pushes one study three times: new, again, and under another name. Each step is compared with the
// state captured before it, so the order of the pushes matters.
TEST_P(FleetTest, PushRepushAndTheSameStudyUnderTwoHosts) {
    std::string demo = DemoStudy("a.db");
    Outcome first = Fleet({"push", demo, "--group", "line3"});
    ASSERT_TRUE(Exits(first, 0));
    EXPECT_NE(first.out.find("as new host 7c2e9a4e-3f1b-4d8a-9b6e-5a0c1d2e3f41"), std::string::npos) << first.out;
    Json::Value hosts = FleetJson({"hosts"});
    ASSERT_EQ(hosts["hosts"].size(), 1u);
    EXPECT_EQ(hosts["hosts"][0]["group"].asString(), "line3");
    EXPECT_EQ(hosts["hosts"][0]["source"].asString(), "study");
    for (const auto& table : testsupport::StudyTables())
        EXPECT_EQ(HostItems(hosts, "7c2e9a4e-3f1b-4d8a-9b6e-5a0c1d2e3f41", table.key),
                  tooltest::ExampleItems(table.key))
            << table.key;
    // One entry for each example item also shows that no two of them fall together under the
    // uniqueness rules, which the later sums rely on.
    Counts once = Report();
    EXPECT_EQ(once.size(), static_cast<size_t>(tooltest::TotalExampleItems()));

    // Again, without --group: nothing changes but the time; the group stays.
    Outcome again = Fleet({"push", demo});
    ASSERT_TRUE(Exits(again, 0));
    EXPECT_NE(again.out.find("as known host"), std::string::npos) << again.out;
    Json::Value after = FleetJson({"hosts"});
    // Not strictly later, since both pushes may fall within one tick of the clock. This has to
    // come before the time fields are removed below.
    EXPECT_GE(after["hosts"][0]["pushed_at"].asInt64(), hosts["hosts"][0]["pushed_at"].asInt64());
    // The two fields that a repeated push may change go from both listings; all that is left,
    // group and item counts included, must then be equal as text.
    after["hosts"][0].removeMember("pushed_at");
    after["hosts"][0].removeMember("last_push");
    hosts["hosts"][0].removeMember("pushed_at");
    hosts["hosts"][0].removeMember("last_push");
    EXPECT_EQ(Compact(after), Compact(hosts));
    EXPECT_EQ(Report(), once);

    // The same study under a second name: every item on both hosts.
    ASSERT_TRUE(Exits(Fleet({"push", demo, "--host", "ENG-WS-04", "--group", "line3"}), 0));
    // The same size as before shows that the second host added no items of its own; only the host
    // count of each rose, from 1 to 2.
    Counts twice = Report();
    ASSERT_EQ(twice.size(), once.size());
    for (const auto& [item, hostCount] : twice) EXPECT_EQ(hostCount, 2) << item;
}

// A push replaces what the host held instead of adding to it, even when the kind of source
// changes. Merged content would keep the extra process and leave both reports equal in size.
TEST_P(FleetTest, ABundleReplacesTheDatabasePushedForTheSameHost) {
    std::string demo = DemoStudy("a.db");
    AddItem(demo, "WhiteProcess", kExtraProcess);
    ASSERT_TRUE(Exits(Fleet({"push", demo, "--host", "WS"}), 0));
    // Taken before the second push, because a report shows only what hosts hold at that moment.
    Counts fromDatabase = Report();

    // The bundle of the demo study without the extra item: the extra item goes.
    Outcome exported = tooltest::Merovin({"--db", DemoStudy("plain.db"), "export", file("plain.json")});
    ASSERT_TRUE(Exits(exported, 0));
    ASSERT_TRUE(Exits(Fleet({"push", file("plain.json"), "--host", "WS"}), 0));
    Counts fromBundle = Report();
    EXPECT_EQ(Count(fromDatabase, "WhiteProcess", kExtraProcess), 1);
    EXPECT_EQ(Count(fromBundle, "WhiteProcess", kExtraProcess), 0);
    // The one is added on the left, so that a smaller count than expected cannot wrap around in an
    // unsigned subtraction.
    EXPECT_EQ(fromBundle.size() + 1, fromDatabase.size());
    Json::Value hosts = FleetJson({"hosts"});
    ASSERT_EQ(hosts["hosts"].size(), 1u);
    EXPECT_EQ(hosts["hosts"][0]["source"].asString(), "bundle");
}

// Three stations of one line: B has one process more, C one driver more and
// one script less than the demo study A.
class ThreeStations : public FleetTest {
protected:
    // Builds three copies of one study, changes B and C, and pushes each under its own host name
    // into the group line3. With three hosts an item's share is 1/3, 2/3 or 1, and the tests
    // choose their limits between these values.
    void SetUp() override {
        FleetTest::SetUp();
        // A skip or a fatal failure in the base SetUp only returns from that function, so it has
        // to be asked for here; otherwise the pushes would run without a store.
        if (IsSkipped() || HasFatalFailure()) return;
        std::string a = DemoStudy("a.db"), b = DemoStudy("b.db"), c = DemoStudy("c.db");
        AddItem(b, "WhiteProcess", kExtraProcess);
        AddItem(c, "Driver", kExtraDriver);
        // One page of one row gives some script of C together with its id, which delete needs. The
        // test does not depend on which script it is.
        Outcome listed = tooltest::Merovin({"--db", c, "list", "Script", "--page", "1", "--page-size", "1"});
        ASSERT_TRUE(Exits(listed, 0));
        Json::Value script = tooltest::ParseJson(listed.out)["study_script"][0];
        ASSERT_TRUE(Exits(tooltest::Merovin({"--db", c, "delete", "Script", script["id"].asString()}), 0));
        // The fleet leaves ids out of its items, so the text kept for later comparison must lose
        // its id too.
        script.removeMember("id");
        removedScript_ = Compact(script);
        for (const auto& [db, host] : {std::pair{a, "A"}, std::pair{b, "B"}, std::pair{c, "C"}})
        {
            Outcome pushed = Fleet({"push", db, "--host", host, "--group", "line3"});
            // A fatal failure in SetUp keeps the test body from running, so no test sees a fleet
            // with fewer than three hosts.
            ASSERT_TRUE(Exits(pushed, 0));
        }
    }
    // Compact JSON, without id, of the script deleted from C; A and B still hold it.
    std::string removedScript_;
};

// The same three differences seen through report and then through outliers.
TEST_P(ThreeStations, CountsSharesAndOutliers) {
    Counts counts = Report();
    EXPECT_EQ(Count(counts, "WhiteProcess", kExtraProcess), 1);
    EXPECT_EQ(Count(counts, "Driver", kExtraDriver), 1);
    EXPECT_EQ(Count(counts, "Script", removedScript_), 2);
    // The sum comes to the example total plus two, for the extra process and the extra driver. The
    // script that C lacks still counts as an item, because A and B hold it.
    EXPECT_EQ(counts.size(), static_cast<size_t>(tooltest::TotalExampleItems()) - 2 + 2 + 2);  // 3 TerminalInfo
    // The table is given in lower case on purpose: the verb has to find Driver all the same.
    Counts drivers = Report({"--table", "driver"});
    EXPECT_EQ(drivers.size(), static_cast<size_t>(tooltest::ExampleItems("Driver") + 1));

    struct Case {
        const char* maxHosts;
        std::vector<std::pair<std::string, std::string>> items;  // item, its holders
    };
    // Both lists are compared in order. With a limit of 1 only the two single-host items qualify;
    // with 2 the script held by A and B joins them, while items on all three hosts stay out.
    const Case cases[] = {
        {"1", {{"WhiteProcess " + Compact(tooltest::ParseJson(kExtraProcess)), "B"},
               {"Driver " + Compact(tooltest::ParseJson(kExtraDriver)), "C"}}},
        {"2", {{"WhiteProcess " + Compact(tooltest::ParseJson(kExtraProcess)), "B"},
               {"Driver " + Compact(tooltest::ParseJson(kExtraDriver)), "C"},
               {"Script " + removedScript_, "A,B"}}},
    };
    for (const auto& testCase : cases) {
        Json::Value outliers = FleetJson({"outliers", "--max-hosts", testCase.maxHosts});
        std::vector<std::pair<std::string, std::string>> got;
        for (const auto& item : outliers["items"]) {
            std::string holders;
            // Joins the holders with commas, as in "A,B", so that their order is checked along
            // with their names.
            for (const auto& host : item["held_by"]) holders += (holders.empty() ? "" : ",") + host.asString();
            got.emplace_back(item["table"].asString() + " " + Compact(item["item"]), holders);
        }
        EXPECT_EQ(got, testCase.items) << "--max-hosts " << testCase.maxHosts;
    }
    // Without --max-hosts the limit is 1, as the expected sentence shows.
    Outcome text = Fleet({"outliers"});
    EXPECT_NE(text.out.find("2 items held by at most 1 of 3 hosts"), std::string::npos) << text.out;
}

TEST_P(ThreeStations, GroupsNarrowTheCounts) {
    // Pushing C's unchanged study with another group moves the host, leaving A and B in line3 and
    // C alone in line4.
    ASSERT_TRUE(Exits(Fleet({"push", file("c.db"), "--host", "C", "--group", "line4"}), 0));
    Json::Value line4 = FleetJson({"hosts", "--group", "line4"});
    ASSERT_EQ(line4["hosts"].size(), 1u);
    EXPECT_EQ(line4["hosts"][0]["host"].asString(), "C");
    Counts counts = Report({"--group", "line3"});
    // Counted over A and B only: both have the script, and the driver went away with C.
    EXPECT_EQ(Count(counts, "Script", removedScript_), 2);
    EXPECT_EQ(Count(counts, "Driver", kExtraDriver), 0);
    Json::Value report = FleetJson({"report", "--group", "line4"});
    EXPECT_EQ(report["hosts"].asInt(), 1);
    // A share is taken within the group, here 1 host of 1, so the exact comparison of doubles
    // holds.
    for (const auto& item : report["items"]) EXPECT_EQ(item["share"].asDouble(), 1.0);
    // Alone in its group, every learned item of C is held by C only.
    Json::Value outliers = FleetJson({"outliers", "--group", "line4"});
    // C holds the example total less one script plus one driver, which is the total again; its one
    // TerminalInfo item is not reported as an outlier, which leaves the total less one.
    EXPECT_EQ(outliers["items"].size(), static_cast<Json::ArrayIndex>(tooltest::TotalExampleItems() - 1));
    for (const auto& item : outliers["items"]) {
        EXPECT_EQ(Compact(item["held_by"]), R"(["C"])");
        EXPECT_NE(item["table"].asString(), "TerminalInfo");
    }
}

TEST_P(ThreeStations, BaselineIsABundleThatImportTakesBack) {
    // Two rounds with file names of their own, so that neither can pass on a bundle or study the
    // other made. The same setting goes to baseline and to import.
    for (const char* key : {"", "MEROVIN_BUNDLE_KEY=line-secret"}) {
        SCOPED_TRACE(key);
        std::string bundle = file(std::string("baseline") + (*key ? "-signed" : "") + ".json");
        // With three hosts, 2/3 is about 0.67 and passes 0.6, while 1/3 is about 0.33 and does
        // not.
        Outcome made = Fleet({"baseline", "--min-share", "0.6", "--out", bundle}, key);
        ASSERT_TRUE(Exits(made, 0));
        EXPECT_NE(made.out.find(*key ? "signed with MEROVIN_BUNDLE_KEY" : "unsigned"), std::string::npos) << made.out;
        std::string study = file(std::string("approved") + (*key ? "-signed" : "") + ".db");
        Outcome imported = tooltest::Merovin({"--db", study, "import", bundle}, {key, ""});
        ASSERT_TRUE(Exits(imported, 0));
        // At least 2 of 3 hosts: the demo study's learned items, the removed
        // script among them, neither of the single-host items.
        Outcome diff = tooltest::Merovin({"--db", study, "diff", file("a.db")});
        ASSERT_TRUE(Exits(diff, 0));
        // The single item found only in A's study is its TerminalInfo, which a baseline leaves
        // out; the count of 0 below confirms it.
        EXPECT_NE(diff.out.find("0 items only in " + study + ", 1 only in " + file("a.db")), std::string::npos)
            << diff.out;
        Outcome terminal = tooltest::Merovin({"--db", study, "count", "TerminalInfo"});
        EXPECT_EQ(terminal.out, "0\n");
    }
    // All of the hosts: the script that C lacks is out.
    ASSERT_TRUE(Exits(Fleet({"baseline", "--min-share", "1", "--out", file("all.json")}), 0));
    ASSERT_TRUE(Exits(tooltest::Merovin({"--db", file("all.db"), "import", file("all.json")}), 0));
    Outcome scripts = tooltest::Merovin({"--db", file("all.db"), "count", "Script"});
    // The script's share is 2/3, below the 1 asked for, so exactly one script is gone.
    EXPECT_EQ(scripts.out, std::to_string(tooltest::ExampleItems("Script") - 1) + "\n");
}

TEST_P(ThreeStations, DriftShowsWhatAHostHasBeyondTheBaselineAndWhatItLacks) {
    // Extra is what the host holds outside the baseline, missing is what the baseline has and the
    // host does not.
    struct Case {
        const char* host;
        const char* minShare;
        std::vector<std::string> extra, missing;
    };
    const std::string process = "WhiteProcess " + Compact(tooltest::ParseJson(kExtraProcess));
    const std::string driver = "Driver " + Compact(tooltest::ParseJson(kExtraDriver));
    const std::string script = "Script " + removedScript_;
    // The script has a share of 2/3. At 0.6 it belongs to the baseline, so C lacks it; at 1 it
    // drops out, so the same script becomes extra on A, although A itself has not changed.
    const Case cases[] = {
        {"A", "0.6", {}, {}},
        {"B", "0.6", {process}, {}},
        {"C", "0.6", {driver}, {script}},
        {"A", "1", {script}, {}},
    };
    for (const auto& testCase : cases) {
        Json::Value drift = FleetJson({"drift", testCase.host, "--min-share", testCase.minShare});
        std::vector<std::string> extra, missing;
        for (const auto& item : drift["extra"]) extra.push_back(item["table"].asString() + " " + Compact(item["item"]));
        for (const auto& item : drift["missing"])
            missing.push_back(item["table"].asString() + " " + Compact(item["item"]));
        EXPECT_EQ(extra, testCase.extra) << testCase.host << " " << testCase.minShare;
        EXPECT_EQ(missing, testCase.missing) << testCase.host << " " << testCase.minShare;
    }
    // A host the fleet does not know is an error, not a host that lacks the whole baseline.
    Outcome unknown = Fleet({"drift", "Z"});
    EXPECT_TRUE(Exits(unknown, 1));
    EXPECT_NE(unknown.err.find("no host Z"), std::string::npos) << unknown.err;
}

// Items equal under the table's uniqueness rule are one item; ids never count.
TEST_P(FleetTest, ItemsCountAsOneUnderTheTablesRule) {
    struct Case {
        const char* table;
        const char* onA;
        const char* onB;
        bool same;
    };
    // Rows are counted by table below, so a second case for a table would spoil the first one's
    // count. In RunWinWhiteProcess the path alone decides, whatever its case, so a different size
    // and md5 still make one item; in PublicWhiteProcess a different case in md5 is enough to make
    // two.
    const Case cases[] = {  // one case to a table
        {"WhiteProcess", R"({"id":1,"processname":"C:\\A\\Tool.exe","size":1,"md5":"ab"})",
         R"({"id":57,"processname":"c:\\a\\TOOL.EXE","size":1,"md5":"ab"})", true},
        {"PublicWhiteProcess", R"({"processname":"C:\\A\\Tool.exe","size":1,"md5":"ab"})",
         R"({"processname":"C:\\A\\Tool.exe","size":1,"md5":"AB"})", false},
        {"RunWinWhiteProcess", R"({"processname":"C:\\Run\\x.exe","size":1,"md5":"ab"})",
         R"({"processname":"C:\\RUN\\X.exe","size":2,"md5":"cd"})", true},
        {"NetAccessProcess",
         R"({"protocoltype":6,"direction":1,"remoteip":"10.0.0.1","remoteport":102,"localip":"10.0.0.2","localport":0,"depflag":0,"fullprocessname":"C:\\P.exe","size":1,"md5":"ab"})",
         R"({"protocoltype":6,"direction":1,"remoteip":"10.0.0.1","remoteport":102,"localip":"10.0.0.2","localport":0,"depflag":1,"fullprocessname":"C:\\p.exe","size":1,"md5":"ab"})",
         false},
        {"UsbStorage", R"({"type":1,"hardwareid":"USBSTOR\\Disk&Ven_X","usblabel":"a"})",
         R"({"id":9,"type":2,"hardwareid":"usbstor\\disk&ven_x","usblabel":"b"})", true},
        {"TerminalInfo", R"({"id":1,"type":2,"os":"Windows 10","ip":"10.0.0.1"})",
         R"({"id":2,"type":2,"os":"Windows 10","ip":"10.0.0.1"})", true},
    };
    std::map<std::string, std::string> onA, onB;  // table -> its items
    for (const auto& testCase : cases) {
        onA[testCase.table] += std::string(onA[testCase.table].empty() ? "" : ",") + testCase.onA;
        onB[testCase.table] += std::string(onB[testCase.table].empty() ? "" : ",") + testCase.onB;
    }
    // Writes one bundle from the joined lists, such as {"Driver":[...],"Script":[...]}. The
    // opening brace comes with the first table, so the map must not be empty.
    auto tables = [](const std::map<std::string, std::string>& items) {
        std::string text;
        for (const auto& [table, list] : items) text += std::string(text.empty() ? "{" : ",") + "\"" + table + "\":[" + list + "]";
        return text + "}";
    };
    ASSERT_TRUE(Exits(Fleet({"push", WriteBundle("a.json", tables(onA)), "--host", "A"}), 0));
    ASSERT_TRUE(Exits(Fleet({"push", WriteBundle("b.json", tables(onB)), "--host", "B"}), 0));
    Json::Value report = FleetJson({"report"});
    for (const auto& testCase : cases) {
        // The number of rows is checked as well as their hosts: one row on 2 hosts, or two rows on
        // 1 host each. Without it, a table missing from the report would pass, as the loop would
        // compare nothing.
        size_t items = 0;
        for (const auto& item : report["items"]) {
            if (item["table"].asString() != testCase.table) continue;
            ++items;
            EXPECT_EQ(item["hosts"].asInt(), testCase.same ? 2 : 1) << testCase.table;
            EXPECT_FALSE(item["item"].isMember("id"));
        }
        EXPECT_EQ(items, testCase.same ? 1u : 2u) << testCase.table << ": " << testCase.onA << " / " << testCase.onB;
    }

    // Within one push, two rows the rule calls one are one item.
    std::string doubled = std::string("{\"WhiteProcess\":[") + cases[0].onA + "," + cases[0].onB + "]}";
    ASSERT_TRUE(Exits(Fleet({"push", WriteBundle("c.json", doubled), "--host", "C"}), 0));
    Json::Value hosts = FleetJson({"hosts"});
    // The host listing is used here because it counts items within a host, where a row kept twice
    // would show as 2; the report's figure counts hosts.
    for (const auto& host : hosts["hosts"])
        if (host["host"] == "C") {
            EXPECT_EQ(host["items"]["WhiteProcess"].asInt(), 1);
        }
}

INSTANTIATE_TEST_SUITE_P(Backends, FleetTest, ::testing::Values(Backend::kSqlite, Backend::kPostgres), BackendName);
// A derived fixture is a suite of its own, and its tests do not run under the instantiation of
// FleetTest.
INSTANTIATE_TEST_SUITE_P(Backends, ThreeStations, ::testing::Values(Backend::kSqlite, Backend::kPostgres),
                         BackendName);

}  // namespace
}  // namespace fleettest
