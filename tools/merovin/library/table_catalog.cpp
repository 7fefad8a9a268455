/*
 * Copies the header's table array into one vector and answers lookups and slot names from it.
 */
#include "library/table_catalog.h"

#include <cstring>
#include <iterator>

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

}  // namespace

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
