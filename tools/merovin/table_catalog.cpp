/*
 * Builds, once, a catalog with one entry per study table, joining the member-function pointers
 * generated from the header's table list with the SQL and root-key names held here. The two sides
 * meet on the key string, so the order of kNames does not affect the result. Lookups and listings
 * all go through AllTables, which hands out the same vector each time.
 */
#include "table_catalog.h"

#include <cstring>

namespace tool {
namespace {

struct Names {
    const char* key;
    const char* sqlTable;
    const char* rootKey;
};

// SQL tables and root keys in slot order; the slots come from the header below.
constexpr Names kNames[] = {
    {"TerminalInfo", "kelm_terminal_info_table", "study_terminal_info"},
    {"WhiteProcess", "whiteprocess_table", "study_whiteprocess"},
    {"RunWinWhiteProcess", "run_win_whiteprocess_table", "study_whiteprocess"},
    {"CommonWinWhiteProcess", "common_win_whiteprocess_table", "study_whiteprocess"},
    {"OtherWinWhiteProcess", "other_win_whiteprocess_table", "study_whiteprocess"},
    {"PublicWhiteProcess", "public_whiteprocess_table", "study_whiteprocess"},
    {"EnterpriseWhiteProcess", "enterprise_whiteprocess_table", "study_whiteprocess"},
    {"NetAccessProcess", "netaccess_process_table", "study_netaccess"},
    {"NetRule", "net_rules_table", "study_netaccess"},
    {"UsbStorage", "usb_storage_table", "study_usb_storage"},
    {"UsbDevice", "usb_device_table", "study_usb_device"},
    {"Driver", "driver_table", "study_driver"},
    {"Script", "script_table", "study_script"},
};

std::vector<TableSlots> BuildTables() {
    std::vector<TableSlots> tables;
// The initializer is positional and must follow the member order of TableSlots. For Driver, #T
// gives the key "Driver" and the pasted names give GetDriverList through DeleteDriver. The two
// nulls are filled in below.
#define MEROVIN_TOOL_TABLE(T)                                                              \
    tables.push_back({#T, nullptr, nullptr, &IMerovinCfg::Get##T##List,                   \
                      &IMerovinCfg::Get##T##Count, &IMerovinCfg::Get##T##Page,            \
                      &IMerovinCfg::Add##T##List, &IMerovinCfg::Add##T,                   \
                      &IMerovinCfg::Clear##T, &IMerovinCfg::Delete##T});
    MEROVIN_FOR_EACH_TABLE(MEROVIN_TOOL_TABLE)
#undef MEROVIN_TOOL_TABLE
    for (auto& table : tables) {
        for (const auto& names : kNames) {
            // The match is exact and case-sensitive; a table without a row in kNames would keep
            // both names null.
            if (std::strcmp(names.key, table.key) == 0) {
                table.sqlTable = names.sqlTable;
                table.rootKey = names.rootKey;
            }
        }
    }
    return tables;
}

bool EqualIgnoringCase(const std::string& a, const char* b) {
    size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i) {
        // Folds ASCII letters only, so the result does not depend on the locale.
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

}  // namespace

const std::vector<TableSlots>& AllTables() {
    static const std::vector<TableSlots> tables = BuildTables();
    return tables;
}

// The pointer goes into the static vector, so callers must not free it; an unknown key gives null.
const TableSlots* FindTable(const std::string& key) {
    for (const auto& table : AllTables())
        if (EqualIgnoringCase(key, table.key)) return &table;
    return nullptr;
}

std::string TableKeyList() {
    std::string list;
    for (const auto& table : AllTables()) {
        if (!list.empty()) list += ", ";
        list += table.key;
    }
    return list;
}

std::string SlotName(const TableSlots& table, const char* pattern) {
    std::string name;
    for (const char* p = pattern; *p; ++p) {
        // Every '%' is replaced: "Add%" for Driver becomes "AddDriver".
        if (*p == '%') name += table.key;
        else name += *p;
    }
    return name;
}

}  // namespace tool
