// Every statement the tables run, against the texts the database and the
// debugger output are documented to see.
#include <gtest/gtest.h>

#include <iterator>

#include "components/study_tables.h"
#include "kinds/file_entry.h"
#include "kinds/net_access.h"
#include "kinds/terminal_info.h"
#include "kinds/usb_device.h"
#include "kinds/usb_storage.h"
#include "kinds/white_process.h"
#include "store/schema.h"
#include "merovin/merovin_tables.h"
#include "support/study_tables.h"

namespace {

// Pairs a table's live statements with the texts they must equal. Only the insert text is spelled
// out per table, since its column list differs; the other five are built from the table name in
// the test.
struct Expected {
    kinds::TableStatements actual;
    const wchar_t* table;
    // No insert names id, so SQLite assigns it. Each value goes in as a quoted '%s', numbers too:
    // the INT and BIGINT columns turn '5' back into the integer 5 through their affinity.
    const wchar_t* insert;
};

// The order here is the slot order. The first loop below reads this list, the store's statements
// and the host header's tables with one index, so a new entry has to sit at the same position in
// all of them.
std::vector<Expected> AllTables() {
    using namespace kinds;
    return {
        {TerminalInfoTable().sql, L"kelm_terminal_info_table",
         L"replace into kelm_terminal_info_table(type,time,os,osbit,osversion,industrydata,industryversion,ip,mac,onlyid,sign) values ( '%s' , '%s' , '%s' , '%s' , '%s' , '%s' , '%s' , '%s' , '%s' , '%s' , '%s')"},
        {WhiteProcessTable().sql, L"whiteprocess_table",
         L"replace into whiteprocess_table(processname,size,md5) values ( '%s' , '%s' , '%s')"},
        {RunWinWhiteProcessTable().sql, L"run_win_whiteprocess_table",
         L"replace into run_win_whiteprocess_table(processname,size,md5) values ( '%s' , '%s' , '%s')"},
        {CommonWinWhiteProcessTable().sql, L"common_win_whiteprocess_table",
         L"replace into common_win_whiteprocess_table(processname,size,md5) values ( '%s' , '%s' , '%s')"},
        {OtherWinWhiteProcessTable().sql, L"other_win_whiteprocess_table",
         L"replace into other_win_whiteprocess_table(processname,size,md5) values ( '%s' , '%s' , '%s')"},
        {PublicWhiteProcessTable().sql, L"public_whiteprocess_table",
         L"replace into public_whiteprocess_table(processname,size,md5) values ( '%s' , '%s' , '%s')"},
        {EnterpriseWhiteProcessTable().sql, L"enterprise_whiteprocess_table",
         L"replace into enterprise_whiteprocess_table(processname,size,md5) values ( '%s' , '%s' , '%s')"},
        {NetAccessProcessTable().sql, L"netaccess_process_table",
         L"replace into netaccess_process_table(protocoltype,direction,remoteip,remoteport,localip,localport,depflag,fullprocessname,size,md5) values ( '%s' , '%s' , '%s' , '%s' , '%s' , '%s' , '%s' , '%s' , '%s' , '%s')"},
        {NetRuleTable().sql, L"net_rules_table",
         L"replace into net_rules_table(ruletype,protocoltype,direction,remoteip,remoteport,localip,localport,depflag,fullprocessname,size,md5) values ( '%s' , '%s' , '%s' , '%s' , '%s' , '%s' , '%s' , '%s' , '%s' , '%s' , '%s')"},
        {UsbStorageTable().sql, L"usb_storage_table",
         L"replace into usb_storage_table(type,hardwareid,usblabel) values ( '%s' , '%s' , '%s')"},
        {UsbDeviceTable().sql, L"usb_device_table",
         L"replace into usb_device_table(type,pclass,subclass,protocol,pid,vid,sn,port) values ( '%s' , '%s' , '%s' , '%s' , '%s' , '%s' , '%s' , '%s')"},
        {DriverTable().sql, L"driver_table",
         L"replace into driver_table(fullpath,size,md5,type,reserve) values ( '%s' , '%s' , '%s' , '%s' , '%s')"},
        {ScriptTable().sql, L"script_table",
         L"replace into script_table(fullpath,size,md5,type,reserve) values ( '%s' , '%s' , '%s' , '%s' , '%s')"},
    };
}

TEST(Statements, EveryTableRunsItsDocumentedTexts) {
    const auto tables = AllTables();
    // This pass goes by position and checks that slot i means the same table everywhere. The
    // second pass below needs no index and compares the statement texts.
    for (size_t i = 0; i < tables.size(); ++i) {
        // The names the executor knows a plain study by are those the store creates.
        const std::string name = kStudyTableNames[i];
        // Copying char by char into a wide string is enough because the table names are plain
        // ASCII.
        EXPECT_EQ(std::wstring(tables[i].table), std::wstring(name.begin(), name.end()));
        // The prefix is 27 characters long, so the bracketed name must be found at exactly 27; a
        // missing name gives npos and fails. The brackets matter: a bare whiteprocess_table would
        // also be found inside run_win_whiteprocess_table.
        EXPECT_EQ(std::wstring(store::kCreateStatements[i]).find(L"[" + std::wstring(name.begin(), name.end()) + L"]"),
                  std::wstring(L"CREATE TABLE IF NOT EXISTS ").size());
        // The tests' list of the tables follows the host header's slots.
        ASSERT_EQ(testsupport::StudyTables().size(), std::size(kMerovinTables));
        // The size check above is an ASSERT because both lists are indexed with the same i from
        // here on; an EXPECT would carry on into those reads after a mismatch.
        const testsupport::StudyTable& listed = testsupport::StudyTables()[i];
        // Wrapped in std::string so that the characters are compared and not the two pointers.
        EXPECT_EQ(std::string(listed.key), kMerovinTables[i].key);
        EXPECT_EQ(std::string(listed.sqlTable), kMerovinTables[i].sqlTable);
        EXPECT_EQ(std::string(listed.rootKey), kMerovinTables[i].rootKey);
        EXPECT_EQ(listed.sqlTable, name);
        // The store creates the tables exactly as documented.
        const std::string documented = testsupport::StudyTables()[i].create;
        // Compares the whole text, so a changed tab, space or letter case fails even where SQLite
        // would build the same table.
        EXPECT_EQ(std::wstring(store::kCreateStatements[i]), std::wstring(documented.begin(), documented.end()));
    }
    for (const auto& e : tables) {
        // Names the table in each failure message, since the EXPECT lines are shared by all tables
        // and do not stop the loop.
        SCOPED_TRACE(std::string(e.table, e.table + wcslen(e.table)));
        const std::wstring t = e.table;
        EXPECT_EQ(e.actual.list, L"select * from " + t + L" order by id asc");
        // The count gives a single row, so the order clause changes nothing in the result; it is
        // expected because the text must match exactly.
        EXPECT_EQ(e.actual.count, L"select count(*) from " + t + L" order by id asc");
        // The limit comes first as an int, the offset second as a 64-bit number. With pages of 50
        // rows, the third page is limit 50 offset 100.
        EXPECT_EQ(e.actual.pageFormat, L"select * from " + t + L" order by id asc limit %d offset %lld");
        // There is no where clause: every row goes and the table itself stays.
        EXPECT_EQ(e.actual.clear, L"delete from " + t);
        EXPECT_EQ(e.actual.deleteFormat, L"delete from " + t + L" where id = %d");
        EXPECT_EQ(e.actual.insertFormat, e.insert);
    }
}

// The list statement is a select *, so values arrive in the order of the CREATE statement with id
// at 0. The extra ruletype shifts what follows it: remoteip is column 4 in net_rules_table and
// column 3 in netaccess_process_table.
TEST(Statements, RowReaderFollowsTheColumnOrderOfEachTable) {
    // net_rules_table has ruleType at column 1, netaccess_process_table none.
    std::vector<std::string> rules, access;
    // Collected as std::string so that the vectors below compare by content, order and length: 12
    // names for the rules, 11 for the access table.
    for (const auto& m : kinds::NetRuleTable().columns) rules.push_back(m.name);
    for (const auto& m : kinds::NetAccessProcessTable().columns) access.push_back(m.name);
    EXPECT_EQ(rules, (std::vector<std::string>{"id", "ruletype", "protocoltype", "direction", "remoteip",
                                               "remoteport", "localip", "localport", "depflag",
                                               "fullprocessname", "size", "md5"}));
    EXPECT_EQ(access, (std::vector<std::string>{"id", "protocoltype", "direction", "remoteip", "remoteport",
                                                "localip", "localport", "depflag", "fullprocessname",
                                                "size", "md5"}));
}

}  // namespace
