// Every statement the tables run, against the texts the database and the
// debugger output are documented to see: written out here apart from the
// catalogue (merovin_tables.def), so that a change of a byte there shows.
#include <gtest/gtest.h>

#include <iterator>

#include "components/study_tables.h"
#include "kinds/tables.h"
#include "store/schema.h"
#include "merovin/merovin_tables.h"
#include "support/study_tables.h"

namespace {

struct Expected {
    kinds::TableStatements actual;
    const wchar_t* table;
    const wchar_t* insert;
    const wchar_t* create;  // as documented
};

std::vector<Expected> AllTables() {
    using namespace kinds;
    return {
        {TerminalInfoTable().sql, L"kelm_terminal_info_table",
         L"replace into kelm_terminal_info_table(type,time,os,osbit,osversion,industrydata,industryversion,ip,mac,onlyid,sign) values ( '%s' , '%s' , '%s' , '%s' , '%s' , '%s' , '%s' , '%s' , '%s' , '%s' , '%s')",
         L"CREATE TABLE IF NOT EXISTS [kelm_terminal_info_table] \t(id INTEGER PRIMARY KEY, Type INT, Time BIGINT, Os TEXT, "
         "Osbit TEXT, \tOsversion TEXT, Industrydata TEXT, Industryversion TEXT, IP TEXT, MAC TEXT, Onlyid TEXT, Sign TEXT)"},
        {WhiteProcessTable().sql, L"whiteprocess_table",
         L"replace into whiteprocess_table(processname,size,md5) values ( '%s' , '%s' , '%s')",
         L"CREATE TABLE IF NOT EXISTS [whiteprocess_table] (id INTEGER PRIMARY KEY, processname TEXT COLLATE NOCASE NOT "
         "NULL, Size BIGINT, Md5 TEXT, UNIQUE(processname,Size,Md5))"},
        {RunWinWhiteProcessTable().sql, L"run_win_whiteprocess_table",
         L"replace into run_win_whiteprocess_table(processname,size,md5) values ( '%s' , '%s' , '%s')",
         L"CREATE TABLE IF NOT EXISTS [run_win_whiteprocess_table] (id INTEGER PRIMARY KEY, processname TEXT UNIQUE "
         "COLLATE NOCASE NOT NULL, Size BIGINT, Md5 TEXT)"},
        {CommonWinWhiteProcessTable().sql, L"common_win_whiteprocess_table",
         L"replace into common_win_whiteprocess_table(processname,size,md5) values ( '%s' , '%s' , '%s')",
         L"CREATE TABLE IF NOT EXISTS [common_win_whiteprocess_table] (id INTEGER PRIMARY KEY, processname TEXT UNIQUE "
         "COLLATE NOCASE NOT NULL, Size BIGINT, Md5 TEXT)"},
        {OtherWinWhiteProcessTable().sql, L"other_win_whiteprocess_table",
         L"replace into other_win_whiteprocess_table(processname,size,md5) values ( '%s' , '%s' , '%s')",
         L"CREATE TABLE IF NOT EXISTS [other_win_whiteprocess_table] (id INTEGER PRIMARY KEY, processname TEXT UNIQUE "
         "COLLATE NOCASE NOT NULL, Size BIGINT, Md5 TEXT)"},
        {PublicWhiteProcessTable().sql, L"public_whiteprocess_table",
         L"replace into public_whiteprocess_table(processname,size,md5) values ( '%s' , '%s' , '%s')",
         L"CREATE TABLE IF NOT EXISTS [public_whiteprocess_table] (id INTEGER PRIMARY KEY, processname TEXT COLLATE "
         "NOCASE NOT NULL, Size BIGINT, Md5 TEXT, UNIQUE(processname,Size,Md5))"},
        {EnterpriseWhiteProcessTable().sql, L"enterprise_whiteprocess_table",
         L"replace into enterprise_whiteprocess_table(processname,size,md5) values ( '%s' , '%s' , '%s')",
         L"CREATE TABLE IF NOT EXISTS [enterprise_whiteprocess_table] (id INTEGER PRIMARY KEY, processname TEXT COLLATE "
         "NOCASE NOT NULL, Size BIGINT, Md5 TEXT, UNIQUE(processname,Size,Md5))"},
        {NetAccessProcessTable().sql, L"netaccess_process_table",
         L"replace into netaccess_process_table(protocoltype,direction,remoteip,remoteport,localip,localport,depflag,fullprocessname,size,md5) values ( '%s' , '%s' , '%s' , '%s' , '%s' , '%s' , '%s' , '%s' , '%s' , '%s')",
         L"CREATE TABLE IF NOT EXISTS [netaccess_process_table] \t(id INTEGER PRIMARY KEY, Protocoltype INT, direction "
         "INT, RemoteIp NVARCHAR(64), RemotePort INT, Localip NVARCHAR(64), LocalPort INT, depflag INT, FullProcessName "
         "TEXT, size BIGINT, Md5 TEXT, \tUNIQUE (Protocoltype,direction,RemoteIp,RemotePort,Localip,LocalPort,"
         "FullProcessName))"},
        {NetRuleTable().sql, L"net_rules_table",
         L"replace into net_rules_table(ruletype,protocoltype,direction,remoteip,remoteport,localip,localport,depflag,fullprocessname,size,md5) values ( '%s' , '%s' , '%s' , '%s' , '%s' , '%s' , '%s' , '%s' , '%s' , '%s' , '%s')",
         L"CREATE TABLE IF NOT EXISTS [net_rules_table] \t(id INTEGER PRIMARY KEY, ruleType INT, Protocoltype INT, "
         "direction INT, RemoteIp NVARCHAR(64), RemotePort INT, Localip NVARCHAR(64), LocalPort INT, depflag INT, "
         "FullProcessName TEXT, size BIGINT, Md5 TEXT,\tUNIQUE (Protocoltype,direction,RemoteIp,RemotePort,Localip,"
         "LocalPort,FullProcessName))"},
        {UsbStorageTable().sql, L"usb_storage_table",
         L"replace into usb_storage_table(type,hardwareid,usblabel) values ( '%s' , '%s' , '%s')",
         L"CREATE TABLE IF NOT EXISTS [usb_storage_table] (id INTEGER PRIMARY KEY, type INT, hardwareid TEXT UNIQUE "
         "COLLATE NOCASE NOT NULL, usblabel TEXT)"},
        {UsbDeviceTable().sql, L"usb_device_table",
         L"replace into usb_device_table(type,pclass,subclass,protocol,pid,vid,sn,port) values ( '%s' , '%s' , '%s' , '%s' , '%s' , '%s' , '%s' , '%s')",
         L"CREATE TABLE IF NOT EXISTS [usb_device_table] (id INTEGER PRIMARY KEY, type INT, pclass INT, subclass INT, "
         "protocol INT, pid TEXT, vid TEXT, sn TEXT, port TEXT, \tUNIQUE (pclass,subclass,protocol,pid,vid,sn))"},
        {DriverTable().sql, L"driver_table",
         L"replace into driver_table(fullpath,size,md5,type,reserve) values ( '%s' , '%s' , '%s' , '%s' , '%s')",
         L"CREATE TABLE IF NOT EXISTS [driver_table] (id INTEGER PRIMARY KEY, fullpath TEXT COLLATE NOCASE NOT NULL, size "
         "BIGINT, md5 TEXT, type INT, reserve INT, UNIQUE(fullpath,md5,size,type) )"},
        {ScriptTable().sql, L"script_table",
         L"replace into script_table(fullpath,size,md5,type,reserve) values ( '%s' , '%s' , '%s' , '%s' , '%s')",
         L"CREATE TABLE IF NOT EXISTS [script_table] (id INTEGER PRIMARY KEY, fullpath TEXT UNIQUE COLLATE NOCASE NOT "
         "NULL, size BIGINT, md5 TEXT, type INT, reserve INT)"},
    };
}

TEST(Statements, EveryTableRunsItsDocumentedTexts) {
    const auto tables = AllTables();
    // A table added to the catalogue has its texts documented here too.
    ASSERT_EQ(tables.size(), kStudyTableCount);
    for (size_t i = 0; i < tables.size(); ++i) {
        // The names the executor knows a plain study by are those the store creates.
        const std::string name = kStudyTableNames[i];
        EXPECT_EQ(std::wstring(tables[i].table), std::wstring(name.begin(), name.end()));
        EXPECT_EQ(std::wstring(store::kCreateStatements[i]).find(L"[" + std::wstring(name.begin(), name.end()) + L"]"),
                  std::wstring(L"CREATE TABLE IF NOT EXISTS ").size());
        // The tests' list of the tables follows the host header's slots.
        ASSERT_EQ(testsupport::StudyTables().size(), std::size(kMerovinTables));
        const testsupport::StudyTable& listed = testsupport::StudyTables()[i];
        EXPECT_EQ(std::string(listed.key), kMerovinTables[i].key);
        EXPECT_EQ(std::string(listed.sqlTable), kMerovinTables[i].sqlTable);
        EXPECT_EQ(std::string(listed.rootKey), kMerovinTables[i].rootKey);
        EXPECT_EQ(listed.sqlTable, name);
        // The store creates the tables exactly as documented.
        EXPECT_EQ(std::wstring(store::kCreateStatements[i]), tables[i].create);
        std::string columns;
        for (const std::string& column : listed.columns) columns += (columns.empty() ? "" : ",") + column;
        EXPECT_NE(std::wstring(tables[i].insert).find(L"(" + std::wstring(columns.begin(), columns.end()) + L")"),
                  std::wstring::npos) << listed.key;
    }
    for (const auto& e : tables) {
        SCOPED_TRACE(std::string(e.table, e.table + wcslen(e.table)));
        const std::wstring t = e.table;
        EXPECT_EQ(e.actual.list, L"select * from " + t + L" order by id asc");
        EXPECT_EQ(e.actual.count, L"select count(*) from " + t + L" order by id asc");
        EXPECT_EQ(e.actual.pageFormat, L"select * from " + t + L" order by id asc limit %d offset %lld");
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
