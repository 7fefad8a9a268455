#include "page_positions.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "sqlite_row_set.h"
#include "statement_guard.h"

namespace rowkeeper {

namespace {

bool IsNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Moves *at only on a full match, so it never passes the end of the text, where compare would
// throw.
bool Take(const std::string& sql, size_t* at, const char* text) {
    const size_t n = std::strlen(text);
    if (sql.compare(*at, n, text) != 0) return false;
    *at += n;
    return true;
}

// Letting only these characters through is what allows the name to be spliced into SQL further
// down, where a table name cannot be bound.
bool TakeName(const std::string& sql, size_t* at, std::string* name) {
    const size_t start = *at;
    while (*at < sql.size() && IsNameChar(sql[*at])) ++*at;
    name->assign(sql, start, *at - start);
    return !name->empty();
}

// A signed decimal number as printf's %d writes it.
bool TakeNumber(const std::string& sql, size_t* at, int64_t* value) {
    const bool negative = *at < sql.size() && sql[*at] == '-';
    if (negative) ++*at;
    const size_t start = *at;
    int64_t magnitude = 0;
    while (*at < sql.size() && sql[*at] >= '0' && sql[*at] <= '9') {
        // Eighteen digits stay below the int64_t limit of about 9.2e18, so the multiplication
        // cannot overflow.
        if (*at - start >= 18) return false;  // far past what a page statement holds
        magnitude = magnitude * 10 + (sql[*at] - '0');
        ++*at;
    }
    if (*at == start) return false;
    *value = negative ? -magnitude : magnitude;
    return true;
}

// Steps a statement made for one row of one integer; resets it.
bool StepInteger(sqlite3_stmt* statement, int64_t* value) {
    const bool ok = sqlite3_step(statement) == SQLITE_ROW;
    if (ok) *value = sqlite3_column_int64(statement, 0);
    // The reset ends the statement's read and makes the next step run it afresh instead of
    // continuing the old run.
    sqlite3_reset(statement);
    return ok;
}

sqlite3_stmt* Prepare(sqlite3* db, const std::string& sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size() + 1), &statement, nullptr) != SQLITE_OK) {
        sqlite3_finalize(statement);
        return nullptr;
    }
    return statement;
}

struct Finalizer {
    sqlite3_stmt* statement;
    ~Finalizer() { sqlite3_finalize(statement); }
};

// The reads of one answer, its checks and its statement, under one read
// transaction: on their own each would take the file's lock and check the
// file again (about seven times a page). Where the connection is in a
// transaction already, they run in that one. The connection's lock is held
// throughout, so that no other thread's statement runs inside it. A result
// set still open at the commit keeps its read until it is released, as a
// statement run on its own does.
class OneRead {
public:
    explicit OneRead(sqlite3* db) : db_(db), hold_(db) {
        began_ = sqlite3_get_autocommit(db) && sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    ~OneRead() { end(); }
    OneRead(const OneRead&) = delete;
    OneRead& operator=(const OneRead&) = delete;

    // Ends the transaction begun here, before the caller lets the connection
    // go; false when it could not be committed (it is rolled back then).
    bool end() noexcept {
        if (!began_) return true;
        began_ = false;
        if (sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK) return true;
        if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        return false;
    }

private:
    sqlite3* db_;
    ConnectionLock hold_;
    bool began_ = false;
};

}  // namespace

bool ParsePageStatement(const std::string& sql, PageStatement* out) {
    size_t at = 0;
    // The final size check turns away any trailing text, even a ';', since the rewritten query
    // would lose it.
    return Take(sql, &at, "select * from ") && TakeName(sql, &at, &out->table) &&
           Take(sql, &at, " order by id asc limit ") && TakeNumber(sql, &at, &out->limit) &&
           Take(sql, &at, " offset ") && TakeNumber(sql, &at, &out->offset) && at == sql.size();
}

bool ParseCountStatement(const std::string& sql, std::string* table) {
    size_t at = 0;
    return Take(sql, &at, "select count(*) from ") && TakeName(sql, &at, table) &&
           Take(sql, &at, " order by id asc") && at == sql.size();
}

// Runs inside SQLite's rollback, possibly while page or count holds lock_, so it touches nothing
// but the atomic counter.
void PagePositions::RolledBack(void* self) { ++static_cast<PagePositions*>(self)->rollbacks_; }

// SQLite keeps the raw this pointer, so the object must outlive any rollback on the connection.
void PagePositions::attach(sqlite3* db) noexcept { sqlite3_rollback_hook(db, &PagePositions::RolledBack, this); }

void PagePositions::note(const std::string& sql) noexcept {
    static const char kWord[] = "rollback";
    const size_t n = sizeof kWord - 1;
    // Looks for the word anywhere and in any case, even inside a literal. A false match only costs
    // what was remembered, while a missed one could leave stale ids in use.
    for (size_t i = 0; i + n <= sql.size(); ++i)
        if (sqlite3_strnicmp(sql.c_str() + i, kWord, static_cast<int>(n)) == 0) {
            ++rollbacks_;
            return;
        }
}

// Takes no lock itself: readToken calls it with lock_ already held, and the mutex is not
// recursive.
void PagePositions::reset() noexcept {
    sqlite3_finalize(dataVersion_);
    sqlite3_finalize(mainSchema_);
    sqlite3_finalize(tempSchema_);
    dataVersion_ = mainSchema_ = tempSchema_ = nullptr;
    db_ = nullptr;
    haveToken_ = false;
    tables_.clear();
    usable_.clear();
}

void PagePositions::forget() noexcept {
    std::lock_guard<std::mutex> guard(lock_);
    reset();
}

bool PagePositions::readToken(sqlite3* db, Token* token) {
    if (db != db_) {
        reset();
        dataVersion_ = Prepare(db, "PRAGMA data_version");
        mainSchema_ = Prepare(db, "PRAGMA main.schema_version");
        tempSchema_ = Prepare(db, "PRAGMA temp.schema_version");
        db_ = db;
    }
    if (!dataVersion_ || !mainSchema_ || !tempSchema_) return false;
    token->ownChanges = sqlite3_total_changes(db);
    token->rollbacks = rollbacks_;
    return StepInteger(dataVersion_, &token->dataVersion) && StepInteger(mainSchema_, &token->mainSchema) &&
           StepInteger(tempSchema_, &token->tempSchema) && token->ownChanges == sqlite3_total_changes(db) &&
           token->rollbacks == rollbacks_;
}

PagePositions::Table& PagePositions::tableFor(const Token& token, const std::string& name) {
    // Everything in the map belongs to one token, so a new token drops all tables, not just the
    // one asked for. The reference returned is good until the map is next cleared or the entry
    // erased.
    if (!haveToken_ || token != token_) {
        tables_.clear();
        token_ = token;
        haveToken_ = true;
    }
    return tables_[name];
}

// The table is main's (temp holds none of that name) and its primary key is
// the one column id, of type INTEGER: unique and never null, so positions in
// id order are well defined.
bool PagePositions::usable(sqlite3* db, const Token& token, const std::string& name) {
    // Whether a table qualifies depends on the schemas alone, so these verdicts outlive row
    // changes that empty tables_.
    const std::pair<int64_t, int64_t> schemas{token.mainSchema, token.tempSchema};
    if (schemas != usableSchemas_) {
        usable_.clear();
        usableSchemas_ = schemas;
    }
    auto known = usable_.find(name);
    if (known != usable_.end()) return known->second;
    bool idKey = false, otherKey = false;
    {
        Finalizer info{Prepare(db, "PRAGMA main.table_info(" + name + ")")};
        if (!info.statement) return false;
        while (sqlite3_step(info.statement) == SQLITE_ROW) {
            const char* column = reinterpret_cast<const char*>(sqlite3_column_text(info.statement, 1));
            const char* type = reinterpret_cast<const char*>(sqlite3_column_text(info.statement, 2));
            // Column 5 of table_info is the column's place in the primary key, 0 for a column
            // outside it. A missing table gives no rows, so idKey stays false and the table does
            // not qualify.
            if (sqlite3_column_int(info.statement, 5) == 0) continue;
            if (column && sqlite3_stricmp(column, "id") == 0 && type && sqlite3_stricmp(type, "INTEGER") == 0)
                idKey = true;
            else
                otherKey = true;
        }
    }
    Finalizer shadow{Prepare(db, "PRAGMA temp.table_info(" + name + ")")};
    if (!shadow.statement) return false;
    // table_info gives no rows for a name temp does not hold. A row or an error both count as
    // shadowed, which only means the statement runs as written.
    const bool shadowed = sqlite3_step(shadow.statement) != SQLITE_DONE;
    // Kept only when nothing changed while looking.
    Token after;
    if (!readToken(db, &after) || after.mainSchema != token.mainSchema || after.tempSchema != token.tempSchema)
        return false;
    const bool result = idKey && !otherKey && !shadowed;
    usable_[name] = result;
    return result;
}

// Makes ids reach the entry for position (or the end of the table), walking
// the ids on from the last one known.
bool PagePositions::extend(sqlite3* db, const std::string& name, Table* table, int64_t position) {
    // Position 100 needs 100 / 32 + 1 = 4 entries, the ids at positions 0, 32, 64 and 96.
    const size_t wanted = static_cast<size_t>(position / kStride) + 1;
    if (table->complete || table->ids.size() >= wanted) return true;
    const bool fromStart = table->ids.empty();
    Finalizer walk{Prepare(db, fromStart ? "select id from " + name + " order by id asc"
                                         : "select id from " + name + " where id >= ?1 order by id asc")};
    if (!walk.statement) return false;
    int64_t at = 0;
    if (!fromStart) {
        sqlite3_bind_int64(walk.statement, 1, table->ids.back());
        // The resumed walk meets the last known row again, so counting starts at that row's
        // position: with 4 ids, at 96.
        at = static_cast<int64_t>(table->ids.size() - 1) * kStride;
    }
    int rc;
    while ((rc = sqlite3_step(walk.statement)) == SQLITE_ROW) {
        if (sqlite3_column_type(walk.statement, 0) != SQLITE_INTEGER) return false;
        // The second test keeps that row from being stored twice: at 96 the index is 3 but the
        // size is 4. The next id stored is the one at 128.
        if (at % kStride == 0 && static_cast<size_t>(at / kStride) == table->ids.size()) {
            table->ids.push_back(sqlite3_column_int64(walk.statement, 0));
            if (table->ids.size() > wanted) return true;  // one past: the page's end is covered too
        }
        ++at;
    }
    if (rc != SQLITE_DONE) return false;
    table->complete = true;
    // at has counted each row from position 0, so at the end it is the table's row count, which
    // count can answer with.
    table->rows = at;
    return true;
}

IRowSet* PagePositions::page(sqlite3* db, const std::string& sql) {
    PageStatement statement;
    if (!ParsePageStatement(sql, &statement) || statement.offset < kStride) return nullptr;
    std::lock_guard<std::mutex> guard(lock_);
    OneRead read(db);
    Token before, after;
    if (!readToken(db, &before)) return nullptr;
    if (!usable(db, before, statement.table)) return nullptr;
    Table& table = tableFor(before, statement.table);
    if (!extend(db, statement.table, &table, statement.offset) ||
        table.ids.empty()) {
        tables_.erase(statement.table);
        return nullptr;
    }
    const size_t entry = std::min(static_cast<size_t>(statement.offset / kStride), table.ids.size() - 1);
    sqlite3_stmt* rows = Prepare(db, "select * from " + statement.table +
                                         " where id >= ?1 order by id asc limit ?2 offset ?3");
    if (!rows) return nullptr;
    sqlite3_bind_int64(rows, 1, table.ids[entry]);
    sqlite3_bind_int64(rows, 2, statement.limit);
    sqlite3_bind_int64(rows, 3, statement.offset - static_cast<int64_t>(entry) * kStride);
    std::string reason;
    SqliteRowSet* started = SqliteRowSet::Start(rows, &reason);
    // Unchanged from before the first read to after the page started: every
    // read saw the table the token stands for.
    if (started && readToken(db, &after) && after == before && read.end()) return started;
    if (started) started->release();
    tables_.clear();
    haveToken_ = false;
    return nullptr;
}

bool PagePositions::count(sqlite3* db, const std::string& sql, int64_t* value) {
    std::string name;
    if (!ParseCountStatement(sql, &name)) return false;
    std::lock_guard<std::mutex> guard(lock_);
    OneRead read(db);
    Token before, after;
    if (!readToken(db, &before)) return false;
    if (!usable(db, before, name)) return false;
    Table& table = tableFor(before, name);
    if (table.complete) {
        *value = table.rows;
        return true;
    }
    if (table.counted) {
        *value = table.count;
        return true;
    }
    Finalizer counting{Prepare(db, sql)};
    int64_t counted = 0;
    if (!counting.statement || !StepInteger(counting.statement, &counted)) return false;
    if (!readToken(db, &after) || after != before || !read.end()) return false;
    table.counted = true;
    table.count = counted;
    *value = counted;
    return true;
}

}  // namespace rowkeeper
