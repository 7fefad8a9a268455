// The message of a connection's last failure, read safely while other threads
// use the same connection.
#ifndef MEROVIN_ROWKEEPER_SQLITE_ERROR_H
#define MEROVIN_ROWKEEPER_SQLITE_ERROR_H

#include <string>

#include <sqlite3.h>

#include "platform/store_file.h"
#include "statement_guard.h"

namespace rowkeeper {

// A failure the operating system reported (a file that cannot be opened,
// read, written or locked): SQLite's text alone never says why.
inline bool FromTheSystem(int code) {
    switch (code & 0xFF) {
    case SQLITE_CANTOPEN:
    case SQLITE_IOERR:
    case SQLITE_FULL:
    case SQLITE_PERM:
        return true;
    default:
        return false;
    }
}

// SQLite's message of the connection's last failure, with the system's code
// and text when the system refused ("unable to open database file (Windows
// error 32: The process cannot access the file ...)").
inline std::string MessageWithSystemReason(sqlite3* db) {
    std::string message = sqlite3_errmsg(db);
    const int system = sqlite3_system_errno(db);
    if (system != 0 && FromTheSystem(sqlite3_extended_errcode(db)))
        message += " (" + platform::SystemErrorText(system) + ")";
    return message;
}

// SQLite keeps the message in the connection, where a failure on another
// thread replaces it: copy it under the connection's own lock.
inline std::string ErrorMessage(sqlite3* db) {
    ConnectionLock hold(db);
    return MessageWithSystemReason(db);
}

}  // namespace rowkeeper

#endif
