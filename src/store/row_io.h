// Rows to records and records to insert statements, both driven by a table's
// member list: column i of a row fills columns[i], and the insert takes the
// values in the table's value order.
#ifndef MEROVIN_STORE_ROW_IO_H
#define MEROVIN_STORE_ROW_IO_H

#include <string>

#include "components/row_keeper.h"
#include "kinds/table.h"
#include "text/sql_format.h"
#include "text/text_column.h"

namespace store {

template <class R>
void ReadRow(IRowSet* rows, const kinds::Table<R>& table, R& record) {
    int column = 0;
    for (const auto& m : table.columns) {
        switch (m.kind) {
            case kinds::MemberKind::Int32: {
                int value = 0;
                rows->getInt(column, &value);
                record.*m.i32 = value;
                break;
            }
            case kinds::MemberKind::Int64: {
                int64_t value = 0;
                rows->getInt64(column, &value);
                record.*m.i64 = value;
                break;
            }
            case kinds::MemberKind::Text:
                ReadTextColumn(rows, column, record.*m.text);
                break;
        }
        ++column;
    }
}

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
