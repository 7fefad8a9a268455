// The host's transactions ("begin;" ... "commit;") as the executor runs them:
// a transaction either has the store for itself or writes nothing.
//  - "begin;" takes the write lock at once (BEGIN IMMEDIATE, waiting up to the
//    busy timeout), so no statement inside fails later on a lock it could not
//    upgrade. A store opened read-only begins a read transaction instead:
//    nothing can be written to it anyway, and its reads stay one snapshot.
//  - When the lock cannot be had, every write fails until "commit;", which
//    then answers false: nothing lands outside the transaction the host asked
//    for, and the host learns that its batch was not stored.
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
    // True while a transaction could not begin: writes must not run. *error
    // then says why.
    bool refusesWrites(std::string* error) const;
    // A new or closed connection has no transaction.
    void reset() noexcept;

private:
    bool begin(sqlite3* db, std::string* error);
    bool commit(sqlite3* db, std::string* error);

    std::atomic<bool> refusing_{false};
    mutable std::mutex lock_;  // guards reason_ and one begin or commit at a time
    std::string reason_;       // why the transaction could not begin
};

}  // namespace rowkeeper

#endif
