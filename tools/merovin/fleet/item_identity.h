// When two items of a table are the same item across workstations: the
// members of the table's own uniqueness rule, compared without regard to
// ASCII letter case where the store's column ignores it (COLLATE NOCASE).
// TerminalInfo has no rule beyond its id: there every member but id counts.
#ifndef MEROVIN_TOOL_FLEET_ITEM_IDENTITY_H
#define MEROVIN_TOOL_FLEET_ITEM_IDENTITY_H

#include "library/table_catalog.h"

#include <json/value.h>

#include <string>

namespace fleet {

// Bytes equal for two items exactly when the rule makes them the same item.
std::string IdentityOf(const tool::TableSlots& table, const Json::Value& item);

// The item without its id, in the compact form: what the fleet shows and
// what a baseline bundle carries.
std::string ContentOf(const Json::Value& item);

// The index of the table in slot order.
int TableIndex(const tool::TableSlots& table);

}  // namespace fleet

#endif
