// The thirteen tables as the tool knows them: key, SQL table, root key of
// their documents, and the slots of their seven operations.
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

// "TerminalInfo, WhiteProcess, ..." for messages.
std::string TableKeyList();

// The name of one operation of a table, as in the header: "AddWhiteProcessList".
std::string SlotName(const TableSlots& table, const char* pattern);  // pattern "Add%List"

}  // namespace tool

#endif
