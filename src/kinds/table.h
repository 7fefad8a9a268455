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

// The table stores every field of the kind.
template <class R>
Table<R> WholeKindTable(const char* key, const wchar_t* name) {
    return Table<R>(key, name, KindTraits<R>::Members());
}

// Defines kinds::<Key>Table(): the descriptor of a table that stores every
// field of Record, made once on first use.
#define MEROVIN_WHOLE_KIND_TABLE(Key, Record, sqlName)                          \
    inline const Table<Record>& Key##Table() {                                  \
        static const Table<Record> table = WholeKindTable<Record>(#Key, sqlName); \
        return table;                                                           \
    }

}  // namespace kinds

#endif
