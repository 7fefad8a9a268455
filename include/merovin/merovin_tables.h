// The thirteen tables for hosts that work over all of them: each table's key,
// its SQL table, the root key of its JSON documents, and its seven operations
// as member pointers into IMerovinCfg, in slot order.
#ifndef MEROVIN_MEROVIN_TABLES_H
#define MEROVIN_MEROVIN_TABLES_H

#include "merovin/merovin.h"

struct MerovinTable {
    const char* key;       // "WhiteProcess": the T of Get<T>List ...
    const char* sqlTable;  // "whiteprocess_table"
    const char* rootKey;   // "study_whiteprocess"
    int (IMerovinCfg::*list)(char** json, int* length);
    int (IMerovinCfg::*count)(int* count);
    int (IMerovinCfg::*page)(char** json, int* length, int page, int pageSize);
    int (IMerovinCfg::*addList)(const char* json, int reserved);
    int (IMerovinCfg::*add)(const char* json, int reserved);
    int (IMerovinCfg::*clear)();
    int (IMerovinCfg::*remove)(int id);
};

#define MEROVIN_TABLE_ENTRY(T, sqlTable, rootKey)                                          \
    MerovinTable{#T, sqlTable, rootKey, &IMerovinCfg::Get##T##List, &IMerovinCfg::Get##T##Count, \
                 &IMerovinCfg::Get##T##Page, &IMerovinCfg::Add##T##List, &IMerovinCfg::Add##T,   \
                 &IMerovinCfg::Clear##T, &IMerovinCfg::Delete##T}

// An inline variable from C++17 on (one array in the whole program); before
// that each translation unit has its own constant copy. MSVC reports its
// language level in _MSVC_LANG (__cplusplus stays 199711L without /Zc:__cplusplus).
#if __cplusplus >= 201703L || (defined(_MSVC_LANG) && _MSVC_LANG >= 201703L)
#define MEROVIN_INLINE_VARIABLE inline
#else
#define MEROVIN_INLINE_VARIABLE
#endif

MEROVIN_INLINE_VARIABLE constexpr MerovinTable kMerovinTables[] = {
    MEROVIN_TABLE_ENTRY(TerminalInfo, "kelm_terminal_info_table", "study_terminal_info"),
    MEROVIN_TABLE_ENTRY(WhiteProcess, "whiteprocess_table", "study_whiteprocess"),
    MEROVIN_TABLE_ENTRY(RunWinWhiteProcess, "run_win_whiteprocess_table", "study_whiteprocess"),
    MEROVIN_TABLE_ENTRY(CommonWinWhiteProcess, "common_win_whiteprocess_table", "study_whiteprocess"),
    MEROVIN_TABLE_ENTRY(OtherWinWhiteProcess, "other_win_whiteprocess_table", "study_whiteprocess"),
    MEROVIN_TABLE_ENTRY(PublicWhiteProcess, "public_whiteprocess_table", "study_whiteprocess"),
    MEROVIN_TABLE_ENTRY(EnterpriseWhiteProcess, "enterprise_whiteprocess_table", "study_whiteprocess"),
    MEROVIN_TABLE_ENTRY(NetAccessProcess, "netaccess_process_table", "study_netaccess"),
    MEROVIN_TABLE_ENTRY(NetRule, "net_rules_table", "study_netaccess"),
    MEROVIN_TABLE_ENTRY(UsbStorage, "usb_storage_table", "study_usb_storage"),
    MEROVIN_TABLE_ENTRY(UsbDevice, "usb_device_table", "study_usb_device"),
    MEROVIN_TABLE_ENTRY(Driver, "driver_table", "study_driver"),
    MEROVIN_TABLE_ENTRY(Script, "script_table", "study_script"),
};

#undef MEROVIN_TABLE_ENTRY
#undef MEROVIN_INLINE_VARIABLE

#endif
