#include "transaction_guard.h"

#include "statement_guard.h"

namespace rowkeeper {

namespace {
int Run(sqlite3* db, const char* sql, std::string* error) {
    char* text = nullptr;
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, error ? &text : nullptr);
    // Takes the message over before the assignment below, which may throw.
    MessageGuard message(text);
    if (rc != SQLITE_OK && error) *error = text ? text : sqlite3_errstr(rc);
    return rc;
}

// SQLite's own refusal reads as every other failed statement's does.
bool Ran(int rc, std::string* error) {
    if (rc != SQLITE_OK && error) *error = "the statement failed: " + *error;
    return rc == SQLITE_OK;
}

// Ends a transaction that is still open, storing nothing of it; allocates
// nothing of its own, so it may run on the way out of a failure.
void RollBackIfOpen(sqlite3* db) noexcept {
    if (!sqlite3_get_autocommit(db)) Run(db, "ROLLBACK", nullptr);
}
}  // namespace

// Only these two exact spellings are taken. For other text it returns false with *ok and *error
// untouched, and the caller still has to run the statement.
bool TransactionGuard::run(sqlite3* db, const std::string& sql, bool* ok, std::string* error) {
    if (sql == "begin;") *ok = begin(db, error);
    else if (sql == "commit;") *ok = commit(db, error);
    else return false;
    return true;
}

void TransactionGuard::noticeEnd(sqlite3* db, const std::string& reason) {
    if (state_ != State::Open || !sqlite3_get_autocommit(db)) return;
    // The reason is copied before the state changes: if the copy throws, the state is still Open
    // and the next check notices the end again.
    reason_ = reason;
    state_ = State::RolledBack;
}

bool TransactionGuard::begin(sqlite3* db, std::string* error) {
    std::lock_guard<std::mutex> guard(lock_);
    // Whether a transaction is open is read under the connection's lock: the
    // executor's own read of a page (page_positions.cpp) is a transaction
    // for as long as it holds that lock.
    ConnectionLock hold(db);
    noticeEnd(db, "after a statement failed");
    // A transaction that SQLite rolled back stays the host's until its commit:
    // a fresh one now would let that commit answer for writes already lost.
    if (state_ == State::RolledBack) {
        *error = "the statement failed: cannot start a transaction within a transaction (" + refusal() + ")";
        return false;
    }
    // Inside a transaction already: SQLite's own refusal, and the open one stays as it is.
    if (!sqlite3_get_autocommit(db)) return Ran(Run(db, "BEGIN", error), error);
    std::string reason;
    const int rc = Run(db, "BEGIN IMMEDIATE", &reason);
    if (rc == SQLITE_OK || ((rc & 0xFF) == SQLITE_READONLY && Run(db, "BEGIN", &reason) == SQLITE_OK)) {
        state_ = State::Open;
        return true;
    }
    state_ = State::NotBegun;  // before anything that may throw
    reason_ = reason;
    *error = "the transaction could not begin (" + reason + "): no write runs until its commit";
    return false;
}

bool TransactionGuard::commit(sqlite3* db, std::string* error) {
    std::lock_guard<std::mutex> guard(lock_);
    noticeEnd(db, "after a statement failed");
    const State state = state_;
    state_ = State::None;
    if (state == State::NotBegun) {
        *error = "the transaction had not begun (" + reason_ + "): none of its writes was stored";
        return false;
    }
    if (state == State::RolledBack) {
        *error = "the transaction was rolled back by SQLite (" + reason_ + "): none of its writes was stored";
        return false;
    }
    // A commit that failed may leave the transaction open: it is ended, so
    // that nothing of it is stored later by surprise, before any text of the
    // failure is made (which may run out of memory).
    struct RollBackOnReturn {
        sqlite3* db;
        ~RollBackOnReturn() { RollBackIfOpen(db); }
    } rollBack{db};
    if (Ran(Run(db, "COMMIT", error), error)) return true;
    if (state == State::Open) *error += ": the transaction was rolled back, none of its writes was stored";
    return false;
}

std::string TransactionGuard::refusal() const {
    if (state_ == State::RolledBack)
        return "the statement was not run: its transaction was rolled back by SQLite (" + reason_ +
               "); nothing is written until the commit";
    return "the statement was not run: its transaction could not begin (" + reason_ +
           "); nothing is written until the commit";
}

bool TransactionGuard::refusesWrites(sqlite3* db, std::string* error) {
    // Read once, so that both tests below judge the same value. The common cases return without
    // the lock; the rest is decided again under it, as another thread may have changed the state
    // meanwhile.
    const State state = state_;
    if (state == State::None || (state == State::Open && !sqlite3_get_autocommit(db))) return false;
    std::lock_guard<std::mutex> guard(lock_);
    noticeEnd(db, "after a statement failed");
    if (state_ != State::NotBegun && state_ != State::RolledBack) return false;
    *error = refusal();
    return true;
}

void TransactionGuard::noteFailure(sqlite3* db, std::string* reason) {
    if (state_ != State::Open) return;
    std::lock_guard<std::mutex> guard(lock_);
    if (state_ != State::Open || !sqlite3_get_autocommit(db)) return;
    // Must come before the text is extended, so that reason_ keeps the bare cause for later
    // refusals.
    noticeEnd(db, *reason);
    *reason += "; SQLite rolled the whole transaction back: none of its writes is stored, and no "
               "write runs until its commit";
}

void TransactionGuard::noteRan(sqlite3* db) {
    if (state_ != State::Open || !sqlite3_get_autocommit(db)) return;
    std::lock_guard<std::mutex> guard(lock_);
    if (state_ == State::Open && sqlite3_get_autocommit(db)) state_ = State::None;
}

void TransactionGuard::beginFailed(sqlite3* db) noexcept {
    std::lock_guard<std::mutex> guard(lock_);
    // An open or already refused transaction keeps its state; only a host without one is moved to
    // NotBegun.
    if (state_ != State::None || !sqlite3_get_autocommit(db)) return;
    state_ = State::NotBegun;
    try {
        reason_ = "it failed before it ran";
    } catch (...) {
        // An empty reason is better than one left over from an earlier transaction.
        reason_.clear();
    }
}

void TransactionGuard::commitFailed(sqlite3* db) noexcept {
    std::lock_guard<std::mutex> guard(lock_);
    state_ = State::None;
    RollBackIfOpen(db);
}

void TransactionGuard::reset() noexcept {
    std::lock_guard<std::mutex> guard(lock_);
    // reason_ may stay: it is read only in the states NotBegun and RolledBack.
    state_ = State::None;
}

}  // namespace rowkeeper
