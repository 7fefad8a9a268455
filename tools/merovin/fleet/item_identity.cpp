#include "item_identity.h"

#include "base/json_text.h"

#include <cstring>
#include <stdexcept>
#include <vector>

namespace fleet {
namespace {

struct Member {
    const char* name;
    bool caseBlind;
};

struct Rule {
    const char* table;
    std::vector<Member> members;  // empty: every member but id
};

// The UNIQUE constraints of the store's thirteen CREATE TABLE statements.
const std::vector<Rule>& Rules() {
    static const std::vector<Rule> rules = {
        {"TerminalInfo", {}},
        {"WhiteProcess", {{"processname", true}, {"size", false}, {"md5", false}}},
        {"RunWinWhiteProcess", {{"processname", true}}},
        {"CommonWinWhiteProcess", {{"processname", true}}},
        {"OtherWinWhiteProcess", {{"processname", true}}},
        {"PublicWhiteProcess", {{"processname", true}, {"size", false}, {"md5", false}}},
        {"EnterpriseWhiteProcess", {{"processname", true}, {"size", false}, {"md5", false}}},
        {"NetAccessProcess",
         {{"protocoltype", false}, {"direction", false}, {"remoteip", false}, {"remoteport", false},
          {"localip", false}, {"localport", false}, {"fullprocessname", false}}},
        {"NetRule",
         {{"protocoltype", false}, {"direction", false}, {"remoteip", false}, {"remoteport", false},
          {"localip", false}, {"localport", false}, {"fullprocessname", false}}},
        {"UsbStorage", {{"hardwareid", true}}},
        {"UsbDevice",
         {{"pclass", false}, {"subclass", false}, {"protocol", false}, {"pid", false}, {"vid", false}, {"sn", false}}},
        {"Driver", {{"fullpath", true}, {"md5", false}, {"size", false}, {"type", false}}},
        {"Script", {{"fullpath", true}}},
    };
    return rules;
}

// SQLite's NOCASE folds only A-Z.
std::string AsciiLower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

}  // namespace

int TableIndex(const tool::TableSlots& table) {
    return static_cast<int>(&table - tool::AllTables().data());
}

std::string ContentOf(const Json::Value& item) {
    Json::Value content = item;
    content.removeMember("id");
    return tool::WriteCompact(content);
}

std::string IdentityOf(const tool::TableSlots& table, const Json::Value& item) {
    // Checked before the rule is read: a table added to the slots without its
    // rule here must fail with this message, not read past the list.
    const auto index = static_cast<size_t>(TableIndex(table));
    if (index >= Rules().size() || std::strcmp(Rules()[index].table, table.key) != 0)
        throw std::logic_error(std::string("identity rules out of slot order at table ") + table.key);
    const Rule& rule = Rules()[index];
    if (rule.members.empty()) return ContentOf(item);
    Json::Value key(Json::arrayValue);
    for (const auto& member : rule.members) {
        const Json::Value& value = item[member.name];
        key.append(member.caseBlind && value.isString() ? Json::Value(AsciiLower(value.asString())) : value);
    }
    return tool::WriteCompact(key);
}

}  // namespace fleet
