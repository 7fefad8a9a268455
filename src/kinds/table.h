// A table's descriptor: its key, its SQL name and the kind's members it stores,
// in column order. Every statement of the table is derived from these once.
#ifndef MEROVIN_KINDS_TABLE_H
#define MEROVIN_KINDS_TABLE_H

#include <string>
#include <vector>

#include "kinds/member.h"

namespace kinds {

struct TableStatements {
    std::wstring list;                     // select * ... order by id asc
    std::wstring count;                    // select count(*) ... order by id asc
    std::wstring pageFormat;               // ... limit %d offset %lld
    std::wstring clear;                    // delete from ...
    std::wstring deleteFormat;             // ... where id = %d
    std::wstring insertFormat;             // replace into ...(cols) values ( '%s' , ...)
    std::vector<std::wstring> insertParts; // insertFormat split around its %s placeholders
};

TableStatements MakeStatements(const std::wstring& table, const std::vector<std::string>& insertColumns);

template <class R>
struct Table {
    const char* key;                 // table key, e.g. "WhiteProcess"
    std::wstring name;               // SQL table, e.g. whiteprocess_table
    std::vector<Member<R>> columns;  // column i of "select *" is columns[i]; [0] is id
    std::vector<Member<R>> values;   // insert values, in statement order (columns but id)
    TableStatements sql;

    Table(const char* tableKey, std::wstring tableName, std::vector<Member<R>> tableColumns)
        : key(tableKey), name(std::move(tableName)), columns(std::move(tableColumns)) {
        std::vector<std::string> names;
        for (const auto& m : columns) {
            if (std::string(m.name) == "id") continue;
            values.push_back(m);
            names.push_back(m.name);
        }
        sql = MakeStatements(name, names);
    }
};

// True when a and b hold the same text; for checks at compile time.
constexpr bool SameText(const char* a, const char* b) {
    while (*a && *a == *b) ++a, ++b;
    return *a == *b;
}

// Which of the kind's members a table stores (merovin_tables.def's columns).
enum class StoredColumns { every_member, json_members };

template <class R>
std::vector<Member<R>> ColumnsOf(StoredColumns stored) {
    std::vector<Member<R>> columns;
    for (const auto& m : KindTraits<R>::Members())
        if (stored == StoredColumns::every_member || m.inJson) columns.push_back(m);
    return columns;
}

}  // namespace kinds

#endif
