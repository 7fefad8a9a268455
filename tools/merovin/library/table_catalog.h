// The tables as the tool knows them (merovin_tables.def): key, SQL table, root
// key of their documents, the slots of their seven operations, and the members
// that make two of their items the same item.
#ifndef MEROVIN_TOOL_TABLE_CATALOG_H
#define MEROVIN_TOOL_TABLE_CATALOG_H

#include <merovin/merovin_tables.h>

#include <string>
#include <vector>

namespace tool {

using TableSlots = MerovinTable;

// Every table, in slot order.
const std::vector<TableSlots>& AllTables();

// The table whose key equals key without regard to ASCII case; null if none.
const TableSlots* FindTable(const std::string& key);

// One member of a table's uniqueness rule; caseBlind where its column
// compares without regard to ASCII letter case (COLLATE NOCASE).
struct IdentityMember {
    std::string name;
    bool caseBlind;
};

// The members of the table's uniqueness rule, in the rule's order; empty
// where the table has no rule beyond its id. table is one of AllTables().
const std::vector<IdentityMember>& IdentityMembers(const TableSlots& table);

// "TerminalInfo, WhiteProcess, ..." for messages.
std::string TableKeyList();

// The name of one operation of a table, as in the header: "AddWhiteProcessList".
std::string SlotName(const TableSlots& table, const char* pattern);  // pattern "Add%List"

}  // namespace tool

#endif
