// The SQL names of the thirteen study tables, in creation order. The executor
// needs them to tell a plain study, which it may encrypt in place, from
// another program's database, which it must leave alone.
#ifndef MEROVIN_COMPONENTS_STUDY_TABLES_H
#define MEROVIN_COMPONENTS_STUDY_TABLES_H

constexpr const char* kStudyTableNames[13] = {
    "kelm_terminal_info_table",      "whiteprocess_table",
    "run_win_whiteprocess_table",    "common_win_whiteprocess_table",
    "other_win_whiteprocess_table",  "public_whiteprocess_table",
    "enterprise_whiteprocess_table", "netaccess_process_table",
    "net_rules_table",               "usb_storage_table",
    "usb_device_table",              "driver_table",
    "script_table",
};

#endif
