// The host's transactions ("begin;" ... "commit;") as the executor runs them:
// a transaction either has the store for itself or writes nothing.
//  - "begin;" takes the write lock at once (BEGIN IMMEDIATE, waiting up to the
//    busy timeout), so no statement inside fails later on a lock it could not
//    upgrade. A store opened read-only begins a read transaction instead:
//    nothing can be written to it anyway, and its reads stay one snapshot.
//  - When the lock cannot be had, every write fails until "commit;", which
//    then answers false: nothing lands outside the transaction the host asked
//    for, and the host learns that its batch was not stored.
//  - SQLite may roll a whole transaction back by itself when a statement
//    fails (a full disk, an I/O error, no memory). The host still counts on
//    its transaction: from then on every write fails until "commit;", which
//    answers false, as when the transaction could not begin. Otherwise the
//    batch's later writes would each be stored on their own.
//  - A commit that fails is rolled back, so that false always means nothing
//    of the transaction was stored.
#ifndef MEROVIN_ROWKEEPER_TRANSACTION_GUARD_H
#define MEROVIN_ROWKEEPER_TRANSACTION_GUARD_H

#include <atomic>
#include <mutex>
#include <string>

#include <sqlite3.h>

namespace rowkeeper {

class TransactionGuard {
public:
    // True when sql is "begin;" or "commit;": it was run, *ok says how it went
    // and, when false, *error why.
    bool run(sqlite3* db, const std::string& sql, bool* ok, std::string* error);
    // True while the host's transaction could not begin or has been rolled
    // back by SQLite: writes must not run. *error then says why.
    bool refusesWrites(sqlite3* db, std::string* error);
    // After a statement failed with *reason: when that ended the host's
    // transaction, the transaction now refuses writes and *reason says so.
    void noteFailure(sqlite3* db, std::string* reason);
    // After a statement ran: one that ended the transaction itself (a
    // "rollback;" of the caller's) leaves no host transaction behind.
    void noteRan(sqlite3* db);
    // After a "begin;" that failed before run saw it (no memory for its
    // text): with no transaction open, writes are refused until "commit;", as
    // when the transaction could not begin.
    void beginFailed(sqlite3* db) noexcept;
    // After a "commit;" that failed, whether or not run saw it (no memory for
    // its text): a transaction still open is rolled back, as the host was told
    // that nothing of it was stored.
    void commitFailed(sqlite3* db) noexcept;
    // A new or closed connection has no transaction.
    void reset() noexcept;

private:
    enum class State {
        None,        // no host transaction
        Open,        // begun, and SQLite's transaction is still there
        NotBegun,    // "begin;" failed: writes refused until "commit;"
        RolledBack,  // SQLite ended it: writes refused until "commit;"
    };

    bool begin(sqlite3* db, std::string* error);
    bool commit(sqlite3* db, std::string* error);
    // With lock_ held: an open transaction that SQLite has ended becomes
    // RolledBack, for reason.
    void noticeEnd(sqlite3* db, const std::string& reason);
    std::string refusal() const;  // with lock_ held

    // Read without the lock only to spare the common path its cost.
    std::atomic<State> state_{State::None};
    mutable std::mutex lock_;  // guards reason_ and each change of state_
    std::string reason_;       // why the transaction could not begin, or was rolled back
};

}  // namespace rowkeeper

#endif
