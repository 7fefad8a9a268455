#include "study/table_reader.h"

#include "base/errors.h"
#include "base/json_text.h"

namespace tool {

Json::Value ItemsOfListDocument(std::string_view text, const TableSlots& table, const std::string& slot) {
    Json::Value root;
    std::string error;
    if (!ParseStrict(text, &root, &error) || !root.isObject())
        throw ToolError(slot + " handed out text that is not a JSON object: " + error,
                        "the library and the tool do not agree; check that they come from the same build");
    const Json::Value& items = root[table.rootKey];
    if (items.isNull()) return Json::Value(Json::arrayValue);
    if (!items.isArray())
        throw ToolError(slot + " handed out a document without an array under \"" + table.rootKey + "\"",
                        "the library and the tool do not agree; check that they come from the same build");
    return items;
}

void ForEachItem(Study& study, const TableSlots& table, const std::function<void(const Json::Value& item)>& visit) {
    const std::string slot = SlotName(table, "Get%Page");
    for (int page = 1;; ++page) {
        Json::Value items;
        {
            LibraryText text = study.Page(table, page, kReadPageSize);
            items = ItemsOfListDocument(text.text(), table, slot);
        }
        for (const auto& item : items) visit(item);
        if (items.size() < static_cast<Json::ArrayIndex>(kReadPageSize)) return;
    }
}

}  // namespace tool
