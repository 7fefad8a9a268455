// Reading a whole table one page at a time, so that a large table is never
// held whole by the tool.
#ifndef MEROVIN_TOOL_TABLE_READER_H
#define MEROVIN_TOOL_TABLE_READER_H

#include "library/study_library.h"
#include "library/table_catalog.h"

#include <json/value.h>

#include <functional>
#include <string_view>
#include <vector>

namespace tool {

constexpr int kReadPageSize = 2000;  // the tests cross its boundaries with 4000 and 4001 items

// Hands every item of the table, in id order, as its compact text (what
// WriteCompact writes for the item). The text is valid only during the call.
// A page in the library's own form is cut into its items' texts as they
// stand, without a parse; any other page is parsed and its items written anew.
void ForEachItemText(Study& study, const TableSlots& table, const std::function<void(std::string_view item)>& visit);

// The items of a list document handed out by the library for table (an empty
// array for {"root":null}); throws ToolError when the text is not such a document.
Json::Value ItemsOfListDocument(std::string_view text, const TableSlots& table, const std::string& slot);

// The items' texts of a list document for table when every item stands in
// compact form: members in rising byte order of their names, each a string
// escaped as WriteCompact escapes it or an integer. False, with items left in
// any state, for any other text: parse that one instead.
bool CutListDocument(std::string_view text, const TableSlots& table, std::vector<std::string_view>* items);

}  // namespace tool

#endif
