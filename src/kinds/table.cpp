/*
 * Builds a table's SQL texts from its name and insert columns. Row values are not known here: they
 * go in later, through the format texts or between the split insert parts.
 */
#include "kinds/table.h"

namespace kinds {

TableStatements MakeStatements(const std::wstring& table, const std::vector<std::string>& insertColumns) {
    TableStatements s;
    s.list = L"select * from " + table + L" order by id asc";
    s.count = L"select count(*) from " + table + L" order by id asc";
    // The offset is 64-bit: pageSize x (page - 1) does not fit 32 bits for far pages.
    s.pageFormat = s.list + L" limit %d offset %lld";
    s.clear = L"delete from " + table;
    s.deleteFormat = s.clear + L" where id = %d";

    std::wstring head = L"replace into " + table + L"(";
    for (size_t i = 0; i < insertColumns.size(); ++i) {
        if (i) head += L",";
        // Widens byte by byte, which is right only for ASCII column names.
        head += std::wstring(insertColumns[i].begin(), insertColumns[i].end());
    }
    head += L") values ( '";
    s.insertParts.push_back(head);
    // Columns a and b give three parts: "replace into t(a,b) values ( '", "' , '" and "')". With n
    // columns there are n + 1 parts, one value going into each gap.
    for (size_t i = 1; i < insertColumns.size(); ++i) s.insertParts.push_back(L"' , '");
    s.insertParts.push_back(L"')");

    s.insertFormat = s.insertParts.front();
    for (size_t i = 1; i < s.insertParts.size(); ++i) s.insertFormat += L"%s" + s.insertParts[i];
    return s;
}

}  // namespace kinds
