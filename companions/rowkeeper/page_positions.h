// Answers the store's page and count statements from what earlier reads
// showed, while the table is unchanged:
//   "select * from T order by id asc limit L offset O"
//   "select count(*) from T order by id asc"
// SQLite walks past O rows for every page and visits every row for every
// count. Here the id at every kStride-th position of the table is remembered,
// and a page starts from the nearest one:
//   select * from T where id >= <id at p> order by id asc limit L offset O - p
// which gives the same rows, since the ids are the table's unique key; a count
// is remembered as it was counted.
//
// What is remembered holds only while a token of the connection stays the
// same: its own changes (sqlite3_total_changes, uncommitted ones too), its
// rollbacks (which take changes back without lowering that count: the
// rollback hook, and every text naming a rollback, which a ROLLBACK TO needs),
// other connections' commits (PRAGMA data_version) and the schemas of main
// and temp (PRAGMA schema_version). Every answer reads the token before and after it;
// when the two differ (something changed meanwhile), the answer is thrown
// away and the statement runs as written. Only tables of main that temp does
// not shadow, with a single-column INTEGER primary key named id, take part.
#ifndef MEROVIN_ROWKEEPER_PAGE_POSITIONS_H
#define MEROVIN_ROWKEEPER_PAGE_POSITIONS_H

#include <atomic>
#include <cstdint>
#include <mutex>
#include <utility>
#include <string>
#include <unordered_map>
#include <vector>

#include <sqlite3.h>

#include "rowkeeper/row_keeper.h"

namespace rowkeeper {

struct PageStatement {
    std::string table;
    int64_t limit = 0;
    int64_t offset = 0;
};
// True when sql is exactly a page statement of the shape above (signed decimal numbers).
bool ParsePageStatement(const std::string& sql, PageStatement* out);
// True when sql is exactly a count statement of the shape above.
bool ParseCountStatement(const std::string& sql, std::string* table);

class PagePositions {
public:
    static constexpr int64_t kStride = 32;

    PagePositions() = default;
    ~PagePositions() { forget(); }
    PagePositions(const PagePositions&) = delete;
    PagePositions& operator=(const PagePositions&) = delete;

    // Installs the rollback hook on a connection just opened.
    void attach(sqlite3* db) noexcept;
    // Called before and after the connection runs any text of the host's: a
    // text naming a rollback may take changes back.
    void note(const std::string& sql) noexcept;

    // A started result set for the page statement sql, or null when this
    // cannot answer it: the caller then runs sql itself.
    IRowSet* page(sqlite3* db, const std::string& sql);
    // True with *value set when it answered the count statement sql.
    bool count(sqlite3* db, const std::string& sql, int64_t* value);
    // Finalizes the statements and forgets everything: before the connection
    // closes or its file is rewritten.
    void forget() noexcept;

private:
    struct Token {
        int64_t ownChanges = 0, rollbacks = 0, dataVersion = 0, mainSchema = 0, tempSchema = 0;
        bool operator==(const Token& o) const {
            return ownChanges == o.ownChanges && rollbacks == o.rollbacks && dataVersion == o.dataVersion &&
                   mainSchema == o.mainSchema && tempSchema == o.tempSchema;
        }
        bool operator!=(const Token& o) const { return !(*this == o); }
    };
    struct Table {
        std::vector<int64_t> ids;  // ids[k]: the id at position k * kStride
        bool complete = false;     // ids reach the end of the table, which holds rows rows
        int64_t rows = 0;
        bool counted = false;
        int64_t count = 0;
    };

    bool readToken(sqlite3* db, Token* token);
    Table& tableFor(const Token& token, const std::string& name);
    bool usable(sqlite3* db, const Token& token, const std::string& name);
    bool extend(sqlite3* db, const std::string& name, Table* table, int64_t position);
    void reset() noexcept;

    static void RolledBack(void* self);

    std::atomic<int64_t> rollbacks_{0};
    std::mutex lock_;
    sqlite3* db_ = nullptr;  // the connection the statements below belong to
    sqlite3_stmt* dataVersion_ = nullptr;
    sqlite3_stmt* mainSchema_ = nullptr;
    sqlite3_stmt* tempSchema_ = nullptr;
    bool haveToken_ = false;
    Token token_;
    std::unordered_map<std::string, Table> tables_;  // what holds under token_
    // Which tables take part, under the schemas of usableSchemas_ (main, temp).
    std::pair<int64_t, int64_t> usableSchemas_{0, 0};
    std::unordered_map<std::string, bool> usable_;
};

}  // namespace rowkeeper

#endif
