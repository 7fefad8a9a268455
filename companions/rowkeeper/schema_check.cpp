/*
 * Walks the main schema one entry at a time and stops at the first entry the caller's test
 * refuses. Both public checks share this walk and differ only in their test. A refusing test
 * writes the reason itself, and the walk writes one only when reading fails, so success leaves
 * reason untouched. A schema without entries passes both checks.
 */
#include "schema_check.h"

#include <cctype>
#include <functional>
#include <memory>

#include "components/study_tables.h"
#include "sqlite_error.h"
#include "statement_guard.h"

namespace rowkeeper {

namespace {

struct SchemaEntry {
    std::string type, name, table;
    // False where the sql column is NULL, as for indexes SQLite makes itself.
    bool hasSql;
};

// Calls visit for every entry of the main schema until it answers false.
// False when the schema cannot be read or visit refused an entry.
bool EachSchemaEntry(sqlite3* db, const std::function<bool(const SchemaEntry&)>& visit,
                     std::string* reason) {
    sqlite3_stmt* prepared = nullptr;
    const int rc = sqlite3_prepare_v2(db, "SELECT type, name, tbl_name, sql IS NOT NULL FROM main.sqlite_master", -1,
                                      &prepared, nullptr);
    StatementGuard statement(prepared);
    if (rc != SQLITE_OK) {
        *reason = std::string("its schema cannot be read (") + MessageWithSystemReason(db) + ")";
        return false;
    }
    auto text = [&](int column) {
        const unsigned char* value = sqlite3_column_text(statement.get(), column);
        // A NULL column becomes an empty string, since std::string must not be built from a null
        // pointer.
        return value ? std::string(reinterpret_cast<const char*>(value)) : std::string();
    };
    bool accepted = true;
    int step;
    // Testing accepted first means a refusal ends the loop without another step.
    while (accepted && (step = sqlite3_step(statement.get())) == SQLITE_ROW)
        accepted = visit(SchemaEntry{text(0), text(1), text(2), sqlite3_column_int(statement.get(), 3) != 0});
    // After a refusal step is still SQLITE_ROW; checking accepted keeps the visitor's reason from
    // being overwritten.
    if (accepted && step != SQLITE_DONE) {
        *reason = std::string("its schema cannot be read (") + MessageWithSystemReason(db) + ")";
        accepted = false;
    }
    return accepted;
}

// SQLite compares names without regard to ASCII case.
bool SameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

bool IsStudyTable(const std::string& name) {
    for (const char* study : kStudyTableNames)
        if (SameName(study, name)) return true;
    return false;
}

// The index SQLite makes for a UNIQUE rule: no SQL of its own, a reserved name.
bool IsAutomaticIndex(const SchemaEntry& entry) {
    static const std::string kPrefix = "sqlite_autoindex_";
    // substr cuts at the name's end, so a shorter name such as "idx" fails on length.
    return entry.type == "index" && !entry.hasSql && SameName(entry.name.substr(0, kPrefix.size()), kPrefix);
}

std::string Named(const SchemaEntry& entry) { return "the " + entry.type + " '" + entry.name + "'"; }

}  // namespace

bool SchemaRunsNoCode(sqlite3* db, std::string* reason) {
    return EachSchemaEntry(db, [&](const SchemaEntry& entry) {
        if (entry.type != "trigger" && entry.type != "view") return true;
        *reason = "it holds " + Named(entry) + ", which a study never has";
        return false;
    }, reason);
}

bool SchemaIsPlainStudy(sqlite3* db, std::string* reason) {
    return EachSchemaEntry(db, [&](const SchemaEntry& entry) {
        if (entry.type == "table" && IsStudyTable(entry.name)) return true;
        // Judged by the table it belongs to; an index from CREATE INDEX has SQL and is refused
        // even on a study table.
        if (IsAutomaticIndex(entry) && IsStudyTable(entry.table)) return true;
        *reason = "it holds " + Named(entry) + ", which is not part of a study";
        return false;
    }, reason);
}

}  // namespace rowkeeper
