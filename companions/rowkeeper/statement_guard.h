// A prepared statement, a connection or a message of SQLite's, freed however its scope
// ends, and the connection's lock held for a scope. A statement left unfinalized when an
// exception (no memory for a text) passes keeps its connection from ever closing, and one
// stopped between steps keeps its read lock on the file: no other connection can then write.
#ifndef MEROVIN_ROWKEEPER_STATEMENT_GUARD_H
#define MEROVIN_ROWKEEPER_STATEMENT_GUARD_H

#include <memory>

#include <sqlite3.h>

namespace rowkeeper {

struct FinalizeStatement {
    void operator()(sqlite3_stmt* statement) const noexcept { sqlite3_finalize(statement); }
};
using StatementGuard = std::unique_ptr<sqlite3_stmt, FinalizeStatement>;

struct CloseConnection {
    void operator()(sqlite3* db) const noexcept { sqlite3_close_v2(db); }
};
using ConnectionGuard = std::unique_ptr<sqlite3, CloseConnection>;

struct FreeMessage {
    void operator()(char* message) const noexcept { sqlite3_free(message); }
};
using MessageGuard = std::unique_ptr<char, FreeMessage>;

// Holds the connection's own lock for a scope: nothing else runs on the
// connection meanwhile, and SQLite's calls made under it enter the lock again
// at the cost of a counter (it is recursive; a null lock, where SQLite keeps
// none, is no lock at all).
class ConnectionLock {
public:
    explicit ConnectionLock(sqlite3* db) : lock_(sqlite3_db_mutex(db)) { sqlite3_mutex_enter(lock_); }
    ~ConnectionLock() { sqlite3_mutex_leave(lock_); }
    ConnectionLock(const ConnectionLock&) = delete;
    ConnectionLock& operator=(const ConnectionLock&) = delete;

private:
    sqlite3_mutex* lock_;
};

}  // namespace rowkeeper

#endif
