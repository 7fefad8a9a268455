// Records to insert statements, driven by a table's member list: the insert
// takes the values in the table's value order.
#ifndef MEROVIN_STORE_ROW_IO_H
#define MEROVIN_STORE_ROW_IO_H

#include <string>

#include "kinds/table.h"
#include "text/sql_format.h"

namespace store {

// The table's insert statement with the record's values: numbers in signed
// decimal, texts quoted for SQL; every value stands inside single quotes.
template <class R>
std::wstring InsertStatement(const kinds::Table<R>& table, const R& record) {
    const auto& parts = table.sql.insertParts;
    std::wstring statement = parts[0];
    for (size_t i = 0; i < table.values.size(); ++i) {
        const auto& m = table.values[i];
        switch (m.kind) {
            case kinds::MemberKind::Int32: statement += FormatInt32(record.*m.i32); break;
            case kinds::MemberKind::Int64: statement += FormatInt64(record.*m.i64); break;
            case kinds::MemberKind::Text: statement += QuoteForSql(record.*m.text); break;
        }
        statement += parts[i + 1];
    }
    return statement;
}

}  // namespace store

#endif
