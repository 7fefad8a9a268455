#include "item_identity.h"

#include "base/json_text.h"

namespace fleet {
namespace {

// SQLite's NOCASE folds only A-Z.
std::string AsciiLower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

}  // namespace

// Pointer arithmetic: table must be a reference into AllTables() itself, as a copy would give a
// meaningless index.
int TableIndex(const tool::TableSlots& table) {
    return static_cast<int>(&table - tool::AllTables().data());
}

std::string ContentOf(const Json::Value& item) {
    Json::Value content = item;
    content.removeMember("id");
    return tool::WriteCompact(content);
}

std::string IdentityOf(const tool::TableSlots& table, const Json::Value& item) {
    const std::vector<tool::IdentityMember>& members = tool::IdentityMembers(table);
    if (members.empty()) return ContentOf(item);
    Json::Value key(Json::arrayValue);
    for (const auto& member : members) {
        const Json::Value& value = item[member.name];
        key.append(member.caseBlind && value.isString() ? Json::Value(AsciiLower(value.asString())) : value);
    }
    return tool::WriteCompact(key);
}

}  // namespace fleet
