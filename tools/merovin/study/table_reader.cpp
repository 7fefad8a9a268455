#include "study/table_reader.h"

#include "base/errors.h"
#include "base/json_text.h"

#include <cstring>

namespace tool {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsUpperHex(char c) { return IsDigit(c) || (c >= 'A' && c <= 'F'); }

// A string in the form WriteCompact gives it, from its opening quote; the
// position after its closing quote, or null.
const char* SkipCompactString(const char* p, const char* end) {
    ++p;  // the opening quote
    while (p != end) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c == '"') return p + 1;
        if (c < 0x20) return nullptr;
        if (c != '\\') {
            ++p;
            continue;
        }
        if (end - p < 2) return nullptr;
        switch (p[1]) {
        case '"': case '\\': case 'b': case 'f': case 'n': case 'r': case 't': p += 2; continue;
        case 'u': {
            // Only a control byte without a short escape, in upper-case hex.
            if (end - p < 6 || p[2] != '0' || p[3] != '0' || (p[4] != '0' && p[4] != '1') || !IsUpperHex(p[5]))
                return nullptr;
            const char low = p[5];
            if (p[4] == '0' && (low == '8' || low == '9' || low == 'A' || low == 'C' || low == 'D')) return nullptr;
            p += 6;
            continue;
        }
        default: return nullptr;
        }
    }
    return nullptr;
}

// An integer that JsonCpp reads as a 64-bit integer and WriteCompact writes
// back the same: no "-0", no leading zero, no fraction or exponent.
const char* SkipCompactInteger(const char* p, const char* end) {
    const bool negative = *p == '-';
    if (negative) ++p;
    const char* digits = p;
    while (p != end && IsDigit(*p)) ++p;
    const size_t count = static_cast<size_t>(p - digits);
    if (count == 0 || (count > 1 && *digits == '0') || (negative && count == 1 && *digits == '0')) return nullptr;
    if (count > 19) return nullptr;
    if (count == 19 && negative && std::memcmp(digits, "9223372036854775808", 19) > 0) return nullptr;
    return p;
}

// One item {"name":value,...} from its opening brace; the position after its
// closing brace, or null when it is not in compact form.
const char* SkipCompactItem(const char* p, const char* end) {
    if (p == end || *p != '{') return nullptr;
    ++p;
    std::string_view previous;
    bool first = true;
    while (true) {
        if (p == end || *p != '"') return nullptr;
        const char* name = p + 1;
        const char* nameEnd = static_cast<const char*>(std::memchr(name, '"', static_cast<size_t>(end - name)));
        if (!nameEnd) return nullptr;
        const std::string_view key(name, static_cast<size_t>(nameEnd - name));
        for (char c : key)
            if (static_cast<unsigned char>(c) < 0x20 || c == '\\') return nullptr;
        // Strictly rising: the order WriteCompact writes, and no name twice.
        if (!first) {
            const size_t common = std::min(previous.size(), key.size());
            const int order = std::memcmp(previous.data(), key.data(), common);
            if (order > 0 || (order == 0 && previous.size() >= key.size())) return nullptr;
        }
        first = false;
        previous = key;
        p = nameEnd + 1;
        if (p == end || *p != ':') return nullptr;
        ++p;
        if (p == end) return nullptr;
        p = *p == '"' ? SkipCompactString(p, end) : SkipCompactInteger(p, end);
        if (!p || p == end) return nullptr;
        if (*p == '}') return p + 1;
        if (*p != ',') return nullptr;
        ++p;
    }
}

}  // namespace

bool CutListDocument(std::string_view text, const TableSlots& table, std::vector<std::string_view>* items) {
    items->clear();
    // The library ends a document with one line feed.
    if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    const std::string opening = std::string("{\"") + table.rootKey + "\":";
    if (text.substr(0, opening.size()) != opening) return false;
    text.remove_prefix(opening.size());
    if (text == "null}") return true;
    if (text.size() < 3 || text.front() != '[' || text.substr(text.size() - 2) != "]}") return false;
    const char* p = text.data() + 1;
    const char* end = text.data() + text.size() - 2;
    if (p == end) return true;
    while (true) {
        const char* itemEnd = SkipCompactItem(p, end);
        if (!itemEnd) return false;
        items->emplace_back(p, static_cast<size_t>(itemEnd - p));
        if (itemEnd == end) return true;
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
            items.assign(written.begin(), written.end());
        }
        for (std::string_view item : items) visit(item);
        if (items.size() < static_cast<size_t>(kReadPageSize)) return;
    }
}

}  // namespace tool
