/*
 * Holds the expected CREATE text of each study table as plain data, with no code to run. The texts
 * are meant for exact comparison, so the tabs, the mixed letter case and the spacing inside the
 * literals count as much as the columns do.
 */
#include "support/documented_schema.h"

namespace testsupport {

// Neighbouring literals join into one statement and only the commas separate entries, so a lost
// comma would merge two tables. The UNIQUE clauses decide which rows collide: whiteprocess_table
// keeps a.exe twice if Size or Md5 differ, while run_win_whiteprocess_table allows the name once,
// and NOCASE makes A.EXE the same name. In net_rules_table, ruleType is outside the key, so two
// rules differing only there collide.
const char* const kDocumentedCreateStatements[13] = {
    "CREATE TABLE IF NOT EXISTS [kelm_terminal_info_table] \t(id INTEGER PRIMARY KEY, Type INT, Time BIGINT, Os TEXT, "
    "Osbit TEXT, \tOsversion TEXT, Industrydata TEXT, Industryversion TEXT, IP TEXT, MAC TEXT, Onlyid TEXT, Sign TEXT)",
    "CREATE TABLE IF NOT EXISTS [whiteprocess_table] (id INTEGER PRIMARY KEY, processname TEXT COLLATE NOCASE NOT "
    "NULL, Size BIGINT, Md5 TEXT, UNIQUE(processname,Size,Md5))",
    "CREATE TABLE IF NOT EXISTS [run_win_whiteprocess_table] (id INTEGER PRIMARY KEY, processname TEXT UNIQUE "
    "COLLATE NOCASE NOT NULL, Size BIGINT, Md5 TEXT)",
    "CREATE TABLE IF NOT EXISTS [common_win_whiteprocess_table] (id INTEGER PRIMARY KEY, processname TEXT UNIQUE "
    "COLLATE NOCASE NOT NULL, Size BIGINT, Md5 TEXT)",
    "CREATE TABLE IF NOT EXISTS [other_win_whiteprocess_table] (id INTEGER PRIMARY KEY, processname TEXT UNIQUE "
    "COLLATE NOCASE NOT NULL, Size BIGINT, Md5 TEXT)",
    "CREATE TABLE IF NOT EXISTS [public_whiteprocess_table] (id INTEGER PRIMARY KEY, processname TEXT COLLATE "
    "NOCASE NOT NULL, Size BIGINT, Md5 TEXT, UNIQUE(processname,Size,Md5))",
    "CREATE TABLE IF NOT EXISTS [enterprise_whiteprocess_table] (id INTEGER PRIMARY KEY, processname TEXT COLLATE "
    "NOCASE NOT NULL, Size BIGINT, Md5 TEXT, UNIQUE(processname,Size,Md5))",
    "CREATE TABLE IF NOT EXISTS [netaccess_process_table] \t(id INTEGER PRIMARY KEY, Protocoltype INT, direction "
    "INT, RemoteIp NVARCHAR(64), RemotePort INT, Localip NVARCHAR(64), LocalPort INT, depflag INT, FullProcessName "
    "TEXT, size BIGINT, Md5 TEXT, \tUNIQUE (Protocoltype,direction,RemoteIp,RemotePort,Localip,LocalPort,"
    "FullProcessName))",
    "CREATE TABLE IF NOT EXISTS [net_rules_table] \t(id INTEGER PRIMARY KEY, ruleType INT, Protocoltype INT, "
    "direction INT, RemoteIp NVARCHAR(64), RemotePort INT, Localip NVARCHAR(64), LocalPort INT, depflag INT, "
    "FullProcessName TEXT, size BIGINT, Md5 TEXT,\tUNIQUE (Protocoltype,direction,RemoteIp,RemotePort,Localip,"
    "LocalPort,FullProcessName))",
    "CREATE TABLE IF NOT EXISTS [usb_storage_table] (id INTEGER PRIMARY KEY, type INT, hardwareid TEXT UNIQUE "
    "COLLATE NOCASE NOT NULL, usblabel TEXT)",
    "CREATE TABLE IF NOT EXISTS [usb_device_table] (id INTEGER PRIMARY KEY, type INT, pclass INT, subclass INT, "
    "protocol INT, pid TEXT, vid TEXT, sn TEXT, port TEXT, \tUNIQUE (pclass,subclass,protocol,pid,vid,sn))",
    "CREATE TABLE IF NOT EXISTS [driver_table] (id INTEGER PRIMARY KEY, fullpath TEXT COLLATE NOCASE NOT NULL, size "
    "BIGINT, md5 TEXT, type INT, reserve INT, UNIQUE(fullpath,md5,size,type) )",
    "CREATE TABLE IF NOT EXISTS [script_table] (id INTEGER PRIMARY KEY, fullpath TEXT UNIQUE COLLATE NOCASE NOT "
    "NULL, size BIGINT, md5 TEXT, type INT, reserve INT)",
};

}  // namespace testsupport
