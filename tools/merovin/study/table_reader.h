// Reading a whole table one page at a time, so that a large table is never
// held whole by the tool.
#ifndef MEROVIN_TOOL_TABLE_READER_H
#define MEROVIN_TOOL_TABLE_READER_H

#include "library/study_library.h"
#include "library/table_catalog.h"

#include <json/value.h>

#include <functional>

namespace tool {

constexpr int kReadPageSize = 2000;  // the tests cross its boundaries with 4000 and 4001 items

// Hands every item of the table, in id order, to visit.
void ForEachItem(Study& study, const TableSlots& table, const std::function<void(const Json::Value& item)>& visit);

// The items of a list document handed out by the library for table (an empty
// array for {"root":null}); throws ToolError when the text is not such a document.
Json::Value ItemsOfListDocument(std::string_view text, const TableSlots& table, const std::string& slot);

}  // namespace tool

#endif
