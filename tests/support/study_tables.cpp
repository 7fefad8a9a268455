/*
 * Keeps one constant list that describes each study table to the tests: its names, its CREATE
 * text, its insert columns and the JSON names used to build documents. Tests either walk the list
 * by slot or fetch one entry by key, and both ways lead to the same objects. The texts are
 * compared exactly with those of the library, so an intended change to a table has to be made here
 * as well.
 */
#include "support/study_tables.h"

#include <stdexcept>

namespace testsupport {

// The list is built on the first call and lives until the program ends, so references to it or its
// entries stay valid. Being a local static, it is also ready for code that runs during the
// start-up of another source file, where a global might not be built yet. Position is meaning
// here: the statement test compares entry i with slot i of the host header and of the store.
const std::vector<StudyTable>& StudyTables() {
    // Entries are filled by position, and many neighbouring fields are plain strings, so two
    // swapped values still compile. Root keys are shared: six tables use study_whiteprocess and
    // two use study_netaccess, so only the key or the SQL name tells tables apart. The white
    // process tables have no INT column of their own, so "id" serves as their Int32 member; the
    // two USB tables have no BIGINT column, so their Int64 name is empty. Each sentinel fills the
    // NOT NULL column where its table has one.
    static const std::vector<StudyTable> tables = {
        {"TerminalInfo", "kelm_terminal_info_table", "study_terminal_info",
         "CREATE TABLE IF NOT EXISTS [kelm_terminal_info_table] \t(id INTEGER PRIMARY KEY, Type INT, Time BIGINT, Os TEXT, "
         "Osbit TEXT, \tOsversion TEXT, Industrydata TEXT, Industryversion TEXT, IP TEXT, MAC TEXT, Onlyid TEXT, Sign TEXT)",
         {"type", "time", "os", "osbit", "osversion", "industrydata", "industryversion", "ip", "mac", "onlyid", "sign"},
         "os", "type", "time", R"({"os":"sentinel","type":1})"},
        {"WhiteProcess", "whiteprocess_table", "study_whiteprocess",
         "CREATE TABLE IF NOT EXISTS [whiteprocess_table] (id INTEGER PRIMARY KEY, processname TEXT COLLATE NOCASE NOT "
         "NULL, Size BIGINT, Md5 TEXT, UNIQUE(processname,Size,Md5))",
         {"processname", "size", "md5"},
         "processname", "id", "size", R"({"processname":"sentinel"})"},
        {"RunWinWhiteProcess", "run_win_whiteprocess_table", "study_whiteprocess",
         "CREATE TABLE IF NOT EXISTS [run_win_whiteprocess_table] (id INTEGER PRIMARY KEY, processname TEXT UNIQUE "
         "COLLATE NOCASE NOT NULL, Size BIGINT, Md5 TEXT)",
         {"processname", "size", "md5"},
         "processname", "id", "size", R"({"processname":"sentinel"})"},
        {"CommonWinWhiteProcess", "common_win_whiteprocess_table", "study_whiteprocess",
         "CREATE TABLE IF NOT EXISTS [common_win_whiteprocess_table] (id INTEGER PRIMARY KEY, processname TEXT UNIQUE "
         "COLLATE NOCASE NOT NULL, Size BIGINT, Md5 TEXT)",
         {"processname", "size", "md5"},
         "md5", "id", "size", R"({"processname":"sentinel"})"},
        {"OtherWinWhiteProcess", "other_win_whiteprocess_table", "study_whiteprocess",
         "CREATE TABLE IF NOT EXISTS [other_win_whiteprocess_table] (id INTEGER PRIMARY KEY, processname TEXT UNIQUE "
         "COLLATE NOCASE NOT NULL, Size BIGINT, Md5 TEXT)",
         {"processname", "size", "md5"},
         "processname", "id", "size", R"({"processname":"sentinel"})"},
        {"PublicWhiteProcess", "public_whiteprocess_table", "study_whiteprocess",
         "CREATE TABLE IF NOT EXISTS [public_whiteprocess_table] (id INTEGER PRIMARY KEY, processname TEXT COLLATE "
         "NOCASE NOT NULL, Size BIGINT, Md5 TEXT, UNIQUE(processname,Size,Md5))",
         {"processname", "size", "md5"},
         "md5", "id", "size", R"({"processname":"sentinel"})"},
        {"EnterpriseWhiteProcess", "enterprise_whiteprocess_table", "study_whiteprocess",
         "CREATE TABLE IF NOT EXISTS [enterprise_whiteprocess_table] (id INTEGER PRIMARY KEY, processname TEXT COLLATE "
         "NOCASE NOT NULL, Size BIGINT, Md5 TEXT, UNIQUE(processname,Size,Md5))",
         {"processname", "size", "md5"},
         "processname", "id", "size", R"({"processname":"sentinel"})"},
        {"NetAccessProcess", "netaccess_process_table", "study_netaccess",
         "CREATE TABLE IF NOT EXISTS [netaccess_process_table] \t(id INTEGER PRIMARY KEY, Protocoltype INT, direction "
         "INT, RemoteIp NVARCHAR(64), RemotePort INT, Localip NVARCHAR(64), LocalPort INT, depflag INT, FullProcessName "
         "TEXT, size BIGINT, Md5 TEXT, \tUNIQUE (Protocoltype,direction,RemoteIp,RemotePort,Localip,LocalPort,"
         "FullProcessName))",
         {"protocoltype", "direction", "remoteip", "remoteport", "localip", "localport", "depflag", "fullprocessname", "size", "md5"},
         "fullprocessname", "remoteport", "size", R"({"fullprocessname":"sentinel"})"},
        {"NetRule", "net_rules_table", "study_netaccess",
         "CREATE TABLE IF NOT EXISTS [net_rules_table] \t(id INTEGER PRIMARY KEY, ruleType INT, Protocoltype INT, "
         "direction INT, RemoteIp NVARCHAR(64), RemotePort INT, Localip NVARCHAR(64), LocalPort INT, depflag INT, "
         "FullProcessName TEXT, size BIGINT, Md5 TEXT,\tUNIQUE (Protocoltype,direction,RemoteIp,RemotePort,Localip,"
         "LocalPort,FullProcessName))",
         {"ruletype", "protocoltype", "direction", "remoteip", "remoteport", "localip", "localport", "depflag", "fullprocessname", "size", "md5"},
         "remoteip", "depflag", "size", R"({"fullprocessname":"sentinel"})"},
        {"UsbStorage", "usb_storage_table", "study_usb_storage",
         "CREATE TABLE IF NOT EXISTS [usb_storage_table] (id INTEGER PRIMARY KEY, type INT, hardwareid TEXT UNIQUE "
         "COLLATE NOCASE NOT NULL, usblabel TEXT)",
         {"type", "hardwareid", "usblabel"},
         "usblabel", "type", "", R"({"hardwareid":"sentinel"})"},
        {"UsbDevice", "usb_device_table", "study_usb_device",
         "CREATE TABLE IF NOT EXISTS [usb_device_table] (id INTEGER PRIMARY KEY, type INT, pclass INT, subclass INT, "
         "protocol INT, pid TEXT, vid TEXT, sn TEXT, port TEXT, \tUNIQUE (pclass,subclass,protocol,pid,vid,sn))",
         {"type", "pclass", "subclass", "protocol", "pid", "vid", "sn", "port"},
         "sn", "pclass", "", R"({"sn":"sentinel"})"},
        {"Driver", "driver_table", "study_driver",
         "CREATE TABLE IF NOT EXISTS [driver_table] (id INTEGER PRIMARY KEY, fullpath TEXT COLLATE NOCASE NOT NULL, size "
         "BIGINT, md5 TEXT, type INT, reserve INT, UNIQUE(fullpath,md5,size,type) )",
         {"fullpath", "size", "md5", "type", "reserve"},
         "fullpath", "reserve", "size", R"({"fullpath":"sentinel"})"},
        {"Script", "script_table", "study_script",
         "CREATE TABLE IF NOT EXISTS [script_table] (id INTEGER PRIMARY KEY, fullpath TEXT UNIQUE COLLATE NOCASE NOT "
         "NULL, size BIGINT, md5 TEXT, type INT, reserve INT)",
         {"fullpath", "size", "md5", "type", "reserve"},
         "fullpath", "type", "size", R"({"fullpath":"sentinel"})"},
    };
    // Returned by reference, so no caller pays for a copy of the vectors inside.
    return tables;
}

// Walks the list and compares text with case, so "NetRule" finds its entry while "netrule" or the
// SQL name "net_rules_table" does not. The result points into the shared list and stays valid
// after the call.
const StudyTable& StudyTableOf(const std::string& key) {
    for (const auto& table : StudyTables())
        if (key == table.key) return table;
    // The exception carries the key as its message, so a misspelt key shows up by name in the test
    // output.
    throw std::out_of_range(key);
}

}  // namespace testsupport
