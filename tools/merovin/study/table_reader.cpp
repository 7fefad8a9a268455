/*
 * Walks a table page by page and hands each item's text to a visitor. Each page is first cut in
 * place by CutListDocument; if that refuses the text, ItemsOfListDocument parses it and the items
 * are written out again. Both routes end in the same list of views, which the visitor loop reads
 * before the next page is fetched.
 */
#include "study/table_reader.h"

#include "base/errors.h"
#include "base/compact_json.h"
#include "base/json_text.h"

#include <cstring>

namespace tool {

// The views in items point into the caller's buffer, which must outlive them.
bool CutListDocument(std::string_view text, const TableSlots& table, std::vector<std::string_view>* items) {
    items->clear();
    // The library ends a document with one line feed.
    if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    const std::string opening = std::string("{\"") + table.rootKey + "\":";
    if (text.substr(0, opening.size()) != opening) return false;
    text.remove_prefix(opening.size());
    if (text == "null}") return true;
    if (text.size() < 3 || text.front() != '[' || text.substr(text.size() - 2) != "]}") return false;
    // For [A,B]} the range from p to end is A,B without the brackets, and for []} it is empty.
    const char* p = text.data() + 1;
    const char* end = text.data() + text.size() - 2;
    if (p == end) return true;
    while (true) {
        const char* itemEnd = SkipCompactItem(p, end);
        if (!itemEnd) return false;
        items->emplace_back(p, static_cast<size_t>(itemEnd - p));
        if (itemEnd == end) return true;
        // Items must be parted by a single comma with nothing around it; other spacing sends the
        // page to the parser.
        if (*itemEnd != ',') return false;
        p = itemEnd + 1;
    }
}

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

void ForEachItemText(Study& study, const TableSlots& table, const std::function<void(std::string_view item)>& visit) {
    const std::string slot = SlotName(table, "Get%Page");
    std::vector<std::string_view> items;
    std::vector<std::string> written;  // a parsed page's items, written anew
    for (int page = 1;; ++page) {
        LibraryText text = study.Page(table, page, kReadPageSize);
        if (!CutListDocument(text.text(), table, &items)) {
            written.clear();
            for (const auto& item : ItemsOfListDocument(text.text(), table, slot))
                written.push_back(WriteCompact(item));
            // Views are taken only once written is complete, because a growing vector moves its
            // strings and would leave earlier views dangling.
            items.assign(written.begin(), written.end());
        }
        for (std::string_view item : items) visit(item);
        // A page that is not full is the last. With 4000 items, pages 1 and 2 are full and an
        // empty page 3 ends the loop; with 4001, page 3 holds one item.
        if (items.size() < static_cast<size_t>(kReadPageSize)) return;
    }
}

}  // namespace tool
