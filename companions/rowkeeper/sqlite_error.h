// The message of a connection's last failure, read safely while other threads
// use the same connection.
#ifndef MEROVIN_ROWKEEPER_SQLITE_ERROR_H
#define MEROVIN_ROWKEEPER_SQLITE_ERROR_H

#include <string>

#include <sqlite3.h>

namespace rowkeeper {

// SQLite keeps the message in the connection, where a failure on another
// thread replaces it: copy it under the connection's own lock.
inline std::string ErrorMessage(sqlite3* db) {
    struct Hold {
        sqlite3_mutex* lock;
        explicit Hold(sqlite3_mutex* m) : lock(m) { sqlite3_mutex_enter(lock); }
        ~Hold() { sqlite3_mutex_leave(lock); }
    } hold(sqlite3_db_mutex(db));
    return sqlite3_errmsg(db);
}

}  // namespace rowkeeper

#endif
