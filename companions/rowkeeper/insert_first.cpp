#include "insert_first.h"

#include "sqlite_error.h"
#include "statement_guard.h"

namespace rowkeeper {

namespace {

const char kReplace[] = "replace into ";
const char kInsert[] = "insert into ";

// The failures of the insert after which the replace runs: each stops the
// statement before its first write (a constraint, a refused or failed
// compilation, a value SQLite refuses, a store that cannot be written), so the
// replace meets the database as it was and its own answer is the one given.
// Anything else (locks, I/O, memory) is the answer as it stands.
bool ReplaceDecides(int rc) {
    switch (rc & 0xff) {
    case SQLITE_CONSTRAINT:
    case SQLITE_AUTH:
    case SQLITE_ERROR:
    case SQLITE_SCHEMA:
    case SQLITE_MISMATCH:
    case SQLITE_TOOBIG:
    case SQLITE_RANGE:
    case SQLITE_READONLY:
        return true;
    default:
        return false;
    }
}

}  // namespace

int StepBound(sqlite3* db, sqlite3_stmt* statement, const std::vector<std::string>& values,
              std::string* reason) {
    for (size_t i = 0; i < values.size(); ++i) {
        const std::string& value = values[i];
        sqlite3_bind_text(statement, static_cast<int>(i + 1), value.data(), static_cast<int>(value.size()),
                          SQLITE_STATIC);
    }
    const int rc = sqlite3_step(statement);
    if (rc != SQLITE_DONE) *reason = ErrorMessage(db);
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);  // the bound texts belong to the caller
    return rc;
}

int InsertFirst::Authorize(void* self, int, const char*, const char*, const char*, const char* trigger) {
    return trigger && static_cast<InsertFirst*>(self)->compiling_ ? SQLITE_DENY : SQLITE_OK;
}

InsertFirst::Entry& InsertFirst::entryFor(sqlite3* db, const std::string& replaceShape) {
    auto found = inserts_.find(replaceShape);
    if (found != inserts_.end()) return found->second;
    Entry entry;
    if (replaceShape.compare(0, sizeof kReplace - 1, kReplace) == 0) {
        const std::string text = kInsert + replaceShape.substr(sizeof kReplace - 1);
        ConnectionLock hold(db);
        compiling_ = true;
        if (sqlite3_prepare_v2(db, text.c_str(), static_cast<int>(text.size() + 1), &entry.insert, nullptr) !=
            SQLITE_OK) {
            sqlite3_finalize(entry.insert);
            entry.insert = nullptr;
        }
        compiling_ = false;
    }
    try {
        return inserts_.emplace(replaceShape, entry).first->second;
    } catch (...) {
        sqlite3_finalize(entry.insert);
        throw;
    }
}

int InsertFirst::stepInsert(sqlite3* db, sqlite3_stmt* insert, const std::vector<std::string>& values,
                            std::string* reason) {
    // A schema change compiles the insert anew inside the step: the
    // authorizer must see that compilation as ours.
    ConnectionLock hold(db);
    compiling_ = true;
    const int rc = StepBound(db, insert, values, reason);
    compiling_ = false;
    return rc;
}

int InsertFirst::run(sqlite3* db, const std::string& replaceShape, sqlite3_stmt* replace,
                     const std::vector<std::string>& values, std::string* reason) {
    // Outside a transaction the replace is a transaction of its own, with no
    // statement journal: nothing to spare.
    if (sqlite3_get_autocommit(db)) return StepBound(db, replace, values, reason);
    if (attached_ != db) return StepBound(db, replace, values, reason);
    Entry& entry = entryFor(db, replaceShape);
    if (!entry.insert) return StepBound(db, replace, values, reason);
    if (entry.skip > 0) {
        --entry.skip;
        return StepBound(db, replace, values, reason);
    }
    const int rc = stepInsert(db, entry.insert, values, reason);
    if (rc == SQLITE_DONE) {
        entry.conflicts = 0;
        return rc;
    }
    if ((rc & 0xff) == SQLITE_AUTH) {  // a trigger came in: this shape replaces from now on
        sqlite3_finalize(entry.insert);
        entry.insert = nullptr;
    } else if ((rc & 0xff) == SQLITE_CONSTRAINT) {
        if (entry.conflicts < kMostConflicts) ++entry.conflicts;
        entry.skip = (1u << entry.conflicts) - 1;
    }
    // A failure that ended the transaction leaves nothing for the replace to decide.
    if (!ReplaceDecides(rc) || sqlite3_get_autocommit(db)) return rc;
    reason->clear();
    return StepBound(db, replace, values, reason);
}

void InsertFirst::attach(sqlite3* db) noexcept {
    detach();
    attached_ = sqlite3_set_authorizer(db, &InsertFirst::Authorize, this) == SQLITE_OK ? db : nullptr;
}

void InsertFirst::drop() noexcept {
    for (auto& entry : inserts_) sqlite3_finalize(entry.second.insert);
    inserts_.clear();
}

}  // namespace rowkeeper
