#include "transaction_guard.h"

namespace rowkeeper {

namespace {
int Run(sqlite3* db, const char* sql, std::string* error) {
    char* message = nullptr;
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &message);
    if (rc != SQLITE_OK && error) *error = message ? message : sqlite3_errstr(rc);
    sqlite3_free(message);
    return rc;
}

// SQLite's own refusal reads as every other failed statement's does.
bool Ran(int rc, std::string* error) {
    if (rc != SQLITE_OK && error) *error = "the statement failed: " + *error;
    return rc == SQLITE_OK;
}
}  // namespace

bool TransactionGuard::run(sqlite3* db, const std::string& sql, bool* ok, std::string* error) {
    if (sql == "begin;") *ok = begin(db, error);
    else if (sql == "commit;") *ok = commit(db, error);
    else return false;
    return true;
}

bool TransactionGuard::begin(sqlite3* db, std::string* error) {
    std::lock_guard<std::mutex> guard(lock_);
    // Inside a transaction already: SQLite's own refusal, and the open one stays as it is.
    if (!sqlite3_get_autocommit(db)) return Ran(Run(db, "BEGIN", error), error);
    std::string reason;
    const int rc = Run(db, "BEGIN IMMEDIATE", &reason);
    if (rc == SQLITE_OK || ((rc & 0xFF) == SQLITE_READONLY && Run(db, "BEGIN", &reason) == SQLITE_OK)) {
        refusing_ = false;
        return true;
    }
    reason_ = reason;
    refusing_ = true;
    *error = "the transaction could not begin (" + reason + "): no write runs until its commit";
    return false;
}

bool TransactionGuard::commit(sqlite3* db, std::string* error) {
    std::lock_guard<std::mutex> guard(lock_);
    if (refusing_) {
        refusing_ = false;
        *error = "the transaction had not begun (" + reason_ + "): none of its writes was stored";
        return false;
    }
    if (Ran(Run(db, "COMMIT", error), error)) return true;
    // A commit that failed leaves the transaction open: end it, so that
    // nothing of it is stored later by surprise.
    if (!sqlite3_get_autocommit(db)) {
        Run(db, "ROLLBACK", nullptr);
        *error += ": the transaction was rolled back, none of its writes was stored";
    }
    return false;
}

bool TransactionGuard::refusesWrites(std::string* error) const {
    if (!refusing_) return false;
    std::lock_guard<std::mutex> guard(lock_);
    if (!refusing_) return false;
    *error = "the statement was not run: its transaction could not begin (" + reason_ +
             "); nothing is written until the commit";
    return true;
}

void TransactionGuard::reset() noexcept {
    std::lock_guard<std::mutex> guard(lock_);
    refusing_ = false;
}

}  // namespace rowkeeper
