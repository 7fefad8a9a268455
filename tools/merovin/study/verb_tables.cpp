// tables, count: row counts.
#include "study/verbs.h"

#include "base/errors.h"

#include <algorithm>
#include <cstdio>
#include <optional>

namespace tool {

// One table that cannot be counted does not cost the others: the loop goes on, the list is printed
// whole, and the first failure is thrown last.
int RunTables(Verb& verb) {
    auto& study = verb.study();  // a snapshot: every count of one moment
    struct Row {
        const TableSlots* table;
        std::string rows;
    };
    std::vector<Row> rows;
    std::optional<ToolError> firstError;
    for (const auto& table : AllTables()) {
        try {
            rows.push_back({&table, std::to_string(study->Count(table))});
        } catch (const ToolError& error) {
            // The mark keeps the failed table's line in the list; of several failures only the
            // first is reported in words.
            rows.push_back({&table, "?"});
            if (!firstError) firstError = error;
        }
    }
    // A longer value widens its column: a count of 12345 takes rowsWidth from 4 to 5.
    size_t keyWidth = 9, sqlWidth = 9, rowsWidth = 4;  // the headings' widths
    for (const auto& row : rows) {
        keyWidth = std::max(keyWidth, std::string(row.table->key).size());
        sqlWidth = std::max(sqlWidth, std::string(row.table->sqlTable).size());
        rowsWidth = std::max(rowsWidth, row.rows.size());
    }
    auto print = [&](const char* key, const char* sql, const std::string& count) {
        std::printf("%-*s  %-*s  %*s\n", static_cast<int>(keyWidth), key, static_cast<int>(sqlWidth), sql,
                    static_cast<int>(rowsWidth), count.c_str());
    };
    print("TABLE KEY", "SQL TABLE", "ROWS");
    for (const auto& row : rows) print(row.table->key, row.table->sqlTable, row.rows);
    // Empties the stdio buffer so that the list is out before the error leaves this function.
    std::fflush(stdout);
    if (firstError) throw *firstError;
    return kExitDone;
}

int RunCount(Verb& verb) {
    const Invocation& inv = verb.invocation();
    // args[0] is read unchecked here, so an argument must be there before this runs.
    const TableSlots& table = RequireTable(inv.args[0], inv.verb);
    auto& study = verb.study();
    std::printf("%d\n", study->Count(table));
    return kExitDone;
}

}  // namespace tool
