// All thirteen tables end to end on a real store, through the loaded library.
#include <gtest/gtest.h>

#include <json/json.h>

#include <cstdlib>

#include "e2e/sqlcipher_shell.h"
#include "support/library_host.h"
#include "support/table_api.h"

namespace {

using testsupport::ApiOf;
using testsupport::CountOf;
using testsupport::ListText;
using testsupport::TableApi;

// Names a table's JSON root through its ApiOf entry, so the documents a test builds and the
// members it reads back come from the same table description as the calls it makes.
const char* RootOf(const std::string& key) { return ApiOf(key).rootKey; }

// A failed parse is recorded with the offending text but does not end the test, so a caller goes
// on with whatever the value then holds. Callers therefore check the row count or the array type
// before trusting single members.
Json::Value Parse(const std::string& text) {
    Json::Value v;
    Json::CharReaderBuilder b;
    std::string errors;
    std::istringstream in(text);
    EXPECT_TRUE(Json::parseFromStream(b, in, &v, &errors)) << text;
    return v;
}

// Joins text only: items must already be valid JSON objects with commas between them, since
// nothing is escaped or checked here. An empty string gives a document with an empty list.
std::string ListDoc(const std::string& key, const std::string& items) {
    return std::string("{\"") + RootOf(key) + "\":[" + items + "]}";
}

// The fixture is built anew for each test, so every test starts with its own directory and store,
// and ids begin at 1 again.
class Tables : public ::testing::Test {
protected:
    // Declaration order matters: s is initialised from host and files, so both must stand before
    // it. Destruction runs backwards, which ends the opened study while its directory and the
    // loaded library are still there.
    testsupport::LibraryHost host;
    testsupport::TempDir files;
    testsupport::OpenedStudy s{host, files.file("study.db")};
    IMerovinCfg* study() { return s.study; }
};

// One item per table with the awkward values: quotes, 64-bit sizes, negative
// numbers, ports past 16 bits, bytes past ASCII.
const std::vector<std::pair<std::string, std::string>> kAwkwardItems = {
    {"TerminalInfo", R"({"type":-3,"time":4294967296,"os":"Windows 10 'LTSC'","osbit":"64","osversion":"10.0.17763","industrydata":"WinCC","industryversion":"7.5 SP2","ip":"10.0.0.5","mac":"00-1B-1B-AA-BB-CC","onlyid":"O'Brien's box","sign":"\u00e9"})"},
    {"WhiteProcess", R"({"processname":"C:\\Program Files\\O'Brien\\hmi.exe","size":-1,"md5":"D41D8CD98F00B204E9800998ECF8427E"})"},
    {"RunWinWhiteProcess", R"({"processname":"s7oiehsx.exe","size":9223372036854775807,"md5":"''"})"},
    {"CommonWinWhiteProcess", R"({"processname":"ccagent.exe","size":-9223372036854775808,"md5":"x"})"},
    {"OtherWinWhiteProcess", R"({"processname":"a'b'c.exe","size":4294967296,"md5":""})"},
    {"PublicWhiteProcess", R"({"processname":"--; drop table x","size":0,"md5":"/*"})"},
    {"EnterpriseWhiteProcess", R"({"processname":"ent.exe","size":5000000000,"md5":"ab"})"},
    {"NetAccessProcess", R"({"protocoltype":6,"direction":1,"remoteip":"192.168.0.'10","remoteport":70000,"localip":"0.0.0.0","localport":-1,"depflag":2147483647,"fullprocessname":"C:\\x.exe","size":4294967296,"md5":"m"})"},
    {"NetRule", R"({"protocoltype":17,"direction":-2147483648,"remoteip":"fe80::1","remoteport":502,"localip":"::","localport":65536,"depflag":0,"fullprocessname":"","size":-5,"md5":"'"})"},
    {"UsbStorage", R"({"type":2,"hardwareid":"USBSTOR\\Disk&Ven_SanDisk&Prod_'Cruzer'","usblabel":"MAINT 'STICK'"})"},
    {"UsbDevice", R"({"type":1,"pclass":8,"subclass":6,"protocol":80,"pid":"0781","vid":"5567","sn":"4C53'0001","port":"Port_#0002.Hub_#0003"})"},
    {"Driver", R"({"fullpath":"C:\\Windows\\System32\\drivers\\s7'drv.sys","size":5000000000,"md5":"AA","type":-1,"reserve":2147483647})"},
    {"Script", R"({"fullpath":"C:\\scripts\\start 'plant'.bat","size":1,"md5":"bb","type":3,"reserve":-7})"},
};

// Adds one item to each table and compares parsed values rather than text, so member order and the
// way a character is escaped do not count.
TEST_F(Tables, AwkwardValuesRoundTripUnchanged) {
    ASSERT_TRUE(s.opened);
    for (const auto& [key, item] : kAwkwardItems) {
        SCOPED_TRACE(key);
        const TableApi& api = ApiOf(key);
        // The table's entry holds pointers to interface members, which lets one loop drive all the
        // tables. The parentheses around the ->* expression are required because a call binds
        // tighter than ->*.
        ASSERT_EQ((study()->*api.addList)(ListDoc(key, item).c_str(), 0), STUDY_OK);
        Json::Value in = Parse(item), out = Parse(ListText(study(), api))[RootOf(key)];
        ASSERT_TRUE(out.isArray());
        ASSERT_EQ(out.size(), 1u);
        // Only the members that were sent are compared; additions such as the id may appear in the
        // output without failing this loop.
        for (const auto& name : in.getMemberNames()) EXPECT_EQ(out[0][name], in[name]) << name;
        // Each key names another table and each table numbers its own rows, so the single row has
        // id 1 every time.
        EXPECT_EQ(out[0]["id"].asInt(), 1);
    }
    // The stock shell reads the same values back.
    EXPECT_EQ(e2e::Shell(files.file("study.db"), "pudo7364",
                         "select remoteip, remoteport, localport, size from netaccess_process_table;"),
              std::vector<std::string>{"192.168.0.'10|70000|-1|4294967296"});
    // The item gave no ruletype, so the column reads 0. The direction is the lowest 32-bit integer
    // and must keep its sign.
    EXPECT_EQ(e2e::Shell(files.file("study.db"), "pudo7364", "select ruleType, direction from net_rules_table;"),
              std::vector<std::string>{"0|-2147483648"});
    // The size sent was 9223372036854775807, the largest 64-bit integer. typeof shows that it was
    // stored as an integer and not as a rounded real or as text.
    EXPECT_EQ(e2e::Shell(files.file("study.db"), "pudo7364", "select processname, typeof(Size) from run_win_whiteprocess_table;"),
              std::vector<std::string>{"s7oiehsx.exe|integer"});
}

// One case for the uniqueness test: two single items, not lists, added in this order to an emptied
// table. The order counts, because when they collapse the survivor is compared with second.
struct Replacement {
    const char* key;
    const char* first;
    const char* second;
    int rows;  // rows left after adding first, then second
};

// Which pairs collapse into one row (the later item's values, a new id) and which stay two.
const Replacement kReplacements[] = {
    {"TerminalInfo", R"({"os":"a"})", R"({"os":"a"})", 2},
    {"WhiteProcess", R"({"processname":"A.EXE","size":1,"md5":"m"})", R"({"processname":"a.exe","size":1,"md5":"m"})", 1},
    {"WhiteProcess", R"({"processname":"a.exe","size":1,"md5":"m"})", R"({"processname":"a.exe","size":1,"md5":"M"})", 2},
    {"WhiteProcess", R"({"processname":"a.exe","size":1,"md5":"m"})", R"({"processname":"A.exe","size":2,"md5":"m"})", 2},
    {"PublicWhiteProcess", R"({"processname":"a.exe","size":1})", R"({"processname":"A.EXE","size":1})", 1},
    {"EnterpriseWhiteProcess", R"({"processname":"a.exe","md5":"x"})", R"({"processname":"a.exe","md5":"y"})", 2},
    {"RunWinWhiteProcess", R"({"processname":"a.exe","size":1,"md5":"m"})", R"({"processname":"A.EXE","size":2,"md5":"n"})", 1},
    {"CommonWinWhiteProcess", R"({"processname":"a.exe"})", R"({"processname":"A.exe","size":9})", 1},
    {"OtherWinWhiteProcess", R"({})", R"({"size":3})", 1},
    {"OtherWinWhiteProcess", R"({"processname":"\u00c4.exe"})", R"({"processname":"\u00e4.exe"})", 2},  // NOCASE is ASCII only
    {"NetAccessProcess", R"({"remoteip":"10.0.0.1","remoteport":502,"size":1,"md5":"a","depflag":1})", R"({"remoteip":"10.0.0.1","remoteport":502,"size":2,"md5":"b","depflag":0})", 1},
    {"NetAccessProcess", R"({"fullprocessname":"a.exe"})", R"({"fullprocessname":"A.exe"})", 2},
    {"NetAccessProcess", R"({"remoteip":"fe80::a"})", R"({"remoteip":"FE80::A"})", 2},
    {"NetRule", R"({"protocoltype":6,"direction":1,"remoteip":"r","remoteport":1,"localip":"l","localport":2,"fullprocessname":"p"})", R"({"protocoltype":6,"direction":1,"remoteip":"r","remoteport":1,"localip":"l","localport":2,"fullprocessname":"p","ruletype":5})", 1},
    {"NetRule", R"({"localport":2})", R"({"localport":3})", 2},
    {"UsbStorage", R"({"hardwareid":"USB\\VID_0781","type":1,"usblabel":"a"})", R"({"hardwareid":"usb\\vid_0781","type":2,"usblabel":"b"})", 1},
    {"UsbStorage", R"({"usblabel":"a"})", R"({"usblabel":"b"})", 1},
    {"UsbDevice", R"({"pid":"0781","vid":"5567","port":"1","type":1})", R"({"pid":"0781","vid":"5567","port":"2","type":2})", 1},
    {"UsbDevice", R"({"pid":"abcd"})", R"({"pid":"ABCD"})", 2},
    {"UsbDevice", R"({"sn":"1"})", R"({"sn":"2"})", 2},
    {"Driver", R"({"fullpath":"C:\\a.sys","md5":"m","size":1,"type":1,"reserve":1})", R"({"fullpath":"c:\\A.SYS","md5":"m","size":1,"type":1,"reserve":2})", 1},
    {"Driver", R"({"fullpath":"C:\\a.sys","md5":"m"})", R"({"fullpath":"C:\\a.sys","md5":"M"})", 2},
    {"Driver", R"({"fullpath":"C:\\a.sys","type":1})", R"({"fullpath":"C:\\a.sys","type":2})", 2},
    {"Script", R"({"fullpath":"C:\\a.bat","md5":"m","size":1,"type":1,"reserve":1})", R"({"fullpath":"c:\\A.BAT","md5":"n","size":2,"type":2,"reserve":2})", 1},
};

// Each case uses the single-item call, whose root holds one object instead of an array. Both adds
// must answer STUDY_OK even when the second displaces the first, so a collision is never reported
// as an error. An ASSERT that fails leaves the whole test, and the cases after it are not run.
TEST_F(Tables, UniquenessRulesDecideWhichItemsReplaceEachOther) {
    ASSERT_TRUE(s.opened);
    for (const auto& c : kReplacements) {
        SCOPED_TRACE(std::string(c.key) + " " + c.first + " then " + c.second);
        const TableApi& api = ApiOf(c.key);
        // Several cases share a table, so rows left by the case before would spoil the count.
        ASSERT_EQ((study()->*api.clear)(), STUDY_OK);
        ASSERT_EQ((study()->*api.add)((std::string("{\"") + RootOf(c.key) + "\":" + c.first + "}").c_str(), 0), STUDY_OK);
        ASSERT_EQ((study()->*api.add)((std::string("{\"") + RootOf(c.key) + "\":" + c.second + "}").c_str(), 0), STUDY_OK);
        Json::Value rows = Parse(ListText(study(), api))[RootOf(c.key)];
        ASSERT_EQ(static_cast<int>(rows.size()), c.rows);
        // Contents are checked only for pairs that collapse. For example, RunWinWhiteProcess gets
        // a.exe with size 1 and md5 m, then A.EXE with size 2 and md5 n; the one row left must
        // read A.EXE, 2 and n, the later spelling included.
        if (c.rows == 1) {
            // The survivor carries the later item's values under a new id.
            Json::Value later = Parse(c.second);
            for (const auto& name : later.getMemberNames()) {
                // Rows read back carry no ruletype, so the lookup would give null and differ from
                // the 5 that was sent.
                if (name == "ruletype") continue;  // not a member of the document
                EXPECT_EQ(rows[0][name], later[name]) << name;
            }
            // In a table not used before, the first item takes id 1. A row updated in place would
            // keep that id, so a greater one shows that the row was replaced.
            EXPECT_GT(rows[0]["id"].asInt(), 1);
        }
    }
}

// Feeds the output of one table to the add calls of others, which works only while related tables
// agree on root key and member names.
TEST_F(Tables, AWhitelistDocumentIsInputForEveryWhitelist) {
    ASSERT_TRUE(s.opened);
    const std::vector<std::string> whitelists = {"WhiteProcess", "RunWinWhiteProcess", "CommonWinWhiteProcess",
                                                 "OtherWinWhiteProcess", "PublicWhiteProcess", "EnterpriseWhiteProcess"};
    ASSERT_EQ(study()->AddWhiteProcessList(ListDoc("WhiteProcess", R"({"processname":"a","size":1},{"processname":"b"})").c_str(), 0), STUDY_OK);
    const std::string doc = ListText(study(), ApiOf("WhiteProcess"));
    // The list includes WhiteProcess itself. Adding its own output back replaces its two rows with
    // equal ones, so the count is 2 there as well.
    for (const auto& key : whitelists) {
        SCOPED_TRACE(key);
        EXPECT_EQ((study()->*ApiOf(key).addList)(doc.c_str(), 0), STUDY_OK);
        EXPECT_EQ(CountOf(study(), ApiOf(key)), 2);
    }
    // Network accesses and rules read each other's documents; a rule read back
    // has no rule type member.
    ASSERT_EQ(study()->AddNetRuleList(ListDoc("NetRule", R"({"remoteport":102,"ruletype":9})").c_str(), 0), STUDY_OK);
    const std::string rules = ListText(study(), ApiOf("NetRule"));
    EXPECT_EQ(rules.find("ruletype"), std::string::npos);
    EXPECT_EQ(study()->AddNetAccessProcessList(rules.c_str(), 0), STUDY_OK);
    // The rule has now gone to the access table and back. It returns without its ruletype of 9,
    // yet the count stays 1, because the rule type takes no part in deciding whether two rules are
    // the same.
    EXPECT_EQ(study()->AddNetRuleList(ListText(study(), ApiOf("NetAccessProcess")).c_str(), 0), STUDY_OK);
    EXPECT_EQ(CountOf(study(), ApiOf("NetRule")), 1);
    // Another kind's document is refused and stores nothing.
    EXPECT_EQ(study()->AddScriptList(doc.c_str(), 0), STUDY_ERR_JSON);
    // The root key decides, not the members: fullpath is a member scripts have too, but under the
    // driver root it is refused. This covers the single-item call, the line before it the list
    // call.
    EXPECT_EQ(study()->AddScript(R"({"study_driver":{"fullpath":"x"}})", 0), STUDY_ERR_JSON);
    EXPECT_EQ(CountOf(study(), ApiOf("Script")), 0);
}

TEST_F(Tables, PagesWalkTheRowsInIdOrder) {
    ASSERT_TRUE(s.opened);
    std::string items;
    // Builds f0 to f24. The paths all differ, so no item replaces another and the rows get ids 1
    // to 25.
    for (int i = 0; i < 25; ++i) items += (i ? "," : "") + std::string(R"({"fullpath":"f)") + std::to_string(i) + "\"}";
    ASSERT_EQ(study()->AddDriverList(ListDoc("Driver", items).c_str(), 0), STUDY_OK);
    // Returns the ids on one page. The text is copied by its reported length and parsed before the
    // buffer goes back through FreeBuffer, as the library allocated it.
    auto page = [&](int number, int size) {
        char* json = nullptr;
        int length = 0;
        EXPECT_EQ(study()->GetDriverPage(&json, &length, number, size), STUDY_OK);
        Json::Value rows = Parse(std::string(json, length))["study_driver"];
        study()->FreeBuffer(json);
        std::vector<int> ids;
        for (const auto& r : rows) ids.push_back(r["id"].asInt());
        return ids;
    };
    // Pages count from 1: page 3 of size 10 skips 20 rows and finds the last five. A size of 0
    // gives no rows, while -1 gives all of them whatever the page number.
    EXPECT_EQ(page(3, 10), (std::vector<int>{21, 22, 23, 24, 25}));
    EXPECT_EQ(page(1, 0), std::vector<int>{});
    EXPECT_EQ(page(4, 10), std::vector<int>{});
    // The rows to skip are 2147483646 * 2147483647, which fits in 64 bits; in 32 bits the product
    // would wrap to -2147483646.
    EXPECT_EQ(page(2147483647, 2147483647), std::vector<int>{});  // far past the end, no wrap
    EXPECT_EQ(page(1, -1).size(), 25u);
    EXPECT_EQ(page(3, -1).size(), 25u);
    // Deleting an id that does not exist is no error. After id 2 is gone, a page of three holds 1,
    // 3 and 4, since pages count the rows present and not id ranges.
    EXPECT_EQ(study()->DeleteDriver(999), STUDY_OK);
    EXPECT_EQ(study()->DeleteDriver(2), STUDY_OK);
    EXPECT_EQ(page(1, 3), (std::vector<int>{1, 3, 4}));
}

// A row is written straight from SQLite's bytes until a text holds a byte past
// ASCII; the row is then written again the converting way. That byte in each
// text of a row, between rows of ASCII texts with escapes: every item reads
// back as it was added.
TEST_F(Tables, ANonAsciiTextInAnyMemberOfARowReadsBack) {
    ASSERT_TRUE(s.opened);
    const std::vector<std::string> texts = {"industrydata", "industryversion", "ip", "mac", "onlyid",
                                            "os", "osbit", "osversion", "sign"};
    const TableApi& api = ApiOf("TerminalInfo");
    // One round per text member. Only the middle row gets the odd byte, so the row before shows
    // the direct way and the row after shows that the switch does not carry over.
    for (size_t odd = 0; odd < texts.size(); ++odd) {
        SCOPED_TRACE(texts[odd]);
        ASSERT_EQ((study()->*api.clear)(), STUDY_OK);
        Json::Value items(Json::arrayValue);
        for (int row = 0; row < 3; ++row) {
            Json::Value item;
            item["type"] = row;
            for (const std::string& name : texts)
                item[name] = "C:\\dir\\\"" + name + "\"\\" + std::to_string(row) + ".exe";
            // The bytes c3 a9 are one accented letter in UTF-8. The other texts of this row keep
            // their backslashes and quotes, so the converting way has to escape them too.
            if (row == 1) item[texts[odd]] = "C:\\caf\xc3\xa9\\" + texts[odd];
            items.append(item);
        }
        Json::Value doc;
        doc[RootOf("TerminalInfo")] = items;
        ASSERT_EQ((study()->*api.addList)(Json::writeString(Json::StreamWriterBuilder(), doc).c_str(), 0), STUDY_OK);
        const Json::Value rows = Parse(ListText(study(), api))[RootOf("TerminalInfo")];
        ASSERT_EQ(rows.size(), 3u);
        for (Json::ArrayIndex row = 0; row < 3; ++row) {
            EXPECT_EQ(rows[row]["type"], items[row]["type"]) << "row " << row;
            for (const std::string& name : texts) EXPECT_EQ(rows[row][name], items[row][name]) << "row " << row;
        }
    }
}

// Not built on the fixture, because that would open its study before the test body could set the
// code page.
TEST(TablesCodePage, AnsiBytesOfADoubleByteCodePageRoundTrip) {
    // The settings are read when the first object is made.
    testsupport::SetEnv("MEROVIN_CODEPAGE", "CP936");
    testsupport::LibraryHost host;
    testsupport::TempDir files;
    testsupport::OpenedStudy s(host, files.file("gbk.db"));
    // Cleared before the ASSERT below, so that a failed open does not leave the setting behind for
    // later tests in this process.
    testsupport::SetEnv("MEROVIN_CODEPAGE", nullptr);
    ASSERT_TRUE(s.opened);
    // "\xC4\xE3\xBA\xC3" is two Chinese characters in CP936; the quote after a lead byte stays a quote.
    const std::string name = "\xC4\xE3\xBA\xC3'\x81'.exe";
    const std::string doc = "{\"study_whiteprocess\":[{\"processname\":\"" + name + "\"}]}";
    ASSERT_EQ(s.study->AddRunWinWhiteProcessList(doc.c_str(), 0), STUDY_OK);
    const std::string back = ListText(s.study, ApiOf("RunWinWhiteProcess"));
    // The search stops at the first quote, so the test does not pin down what becomes of the lone
    // lead byte 81 behind it.
    EXPECT_NE(back.find("\xC4\xE3\xBA\xC3'"), std::string::npos) << back;
    EXPECT_EQ(e2e::Shell(files.file("gbk.db"), "pudo7364", "select count(*) from run_win_whiteprocess_table;"),
              std::vector<std::string>{"1"});
    // substr counts characters in a text, so three of them are the two Chinese characters, three
    // bytes each, and the quote. This shows the store holds UTF-8 and not the code page's bytes.
    EXPECT_EQ(e2e::Shell(files.file("gbk.db"), "pudo7364", "select substr(processname,1,3) from run_win_whiteprocess_table;"),
              std::vector<std::string>{"\xE4\xBD\xA0\xE5\xA5\xBD'"});  // the same two characters in UTF-8
}

}  // namespace
