#include "library/table_catalog.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <stdexcept>

namespace tool {
namespace {

bool EqualIgnoringCase(const std::string& a, const char* b) {
    size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i) {
        // Folds A to Z alone, whatever the locale; other bytes must match exactly.
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// Each table's identity as merovin_tables.def writes it, in slot order.
constexpr const char* kIdentities[] = {
#define MEROVIN_TABLE(key, kind, columns, sqlTable, rootKey, create, identity) identity,
#include <merovin/merovin_tables.def>
#undef MEROVIN_TABLE
};
static_assert(std::size(kIdentities) == std::size(kMerovinTables), "one identity per table");

// "processname NOCASE,size,md5" -> {processname, blind}, {size}, {md5}.
std::vector<IdentityMember> ReadIdentity(const std::string& text) {
    static const std::string kNoCase = " NOCASE";
    std::vector<IdentityMember> members;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = std::min(text.find(',', at), text.size());
        std::string name = text.substr(at, end - at);
        const bool caseBlind = name.size() > kNoCase.size() &&
                               name.compare(name.size() - kNoCase.size(), kNoCase.size(), kNoCase) == 0;
        if (caseBlind) name.resize(name.size() - kNoCase.size());
        if (name.empty() || name.find_first_of(" ,") != std::string::npos)
            throw std::logic_error("merovin_tables.def: unreadable identity '" + text + "'");
        members.push_back({name, caseBlind});
        at = end + 1;
    }
    return members;
}

}  // namespace

const std::vector<IdentityMember>& IdentityMembers(const TableSlots& table) {
    static const std::vector<std::vector<IdentityMember>> identities = [] {
        std::vector<std::vector<IdentityMember>> all;
        for (const char* identity : kIdentities) all.push_back(ReadIdentity(identity));
        return all;
    }();
    const auto index = static_cast<size_t>(&table - AllTables().data());
    if (index >= identities.size())
        throw std::logic_error(std::string("table ") + table.key + " is not one of the catalogue's");
    return identities[index];
}

const std::vector<TableSlots>& AllTables() {
    // Built on the first call and never changed, so the pointers FindTable returns stay valid
    // while the program runs.
    static const std::vector<TableSlots> tables(std::begin(kMerovinTables), std::end(kMerovinTables));
    return tables;
}

const TableSlots* FindTable(const std::string& key) {
    for (const auto& table : AllTables())
        if (EqualIgnoringCase(key, table.key)) return &table;
    return nullptr;
}

std::string TableKeyList() {
    std::string list;
    for (const auto& table : AllTables()) {
        if (!list.empty()) list += ", ";
        list += table.key;
    }
    return list;
}

std::string SlotName(const TableSlots& table, const char* pattern) {
    std::string name;
    for (const char* p = pattern; *p; ++p) {
        // Each % becomes the key: "Get%Count" with WhiteProcess gives "GetWhiteProcessCount".
        if (*p == '%') name += table.key;
        else name += *p;
    }
    return name;
}

}  // namespace tool
