// Opening a store that another process holds for a moment.
#ifndef MEROVIN_ROWKEEPER_HELD_OPEN_H
#define MEROVIN_ROWKEEPER_HELD_OPEN_H

#include <string>

#include <sqlite3.h>

namespace rowkeeper {

// sqlite3_open_v2 read-write, creating the file; while another process holds
// it without sharing it for writing (SQLite would give up after about 1.4 s
// and open it read-only for good, or not at all), tries again until
// timeoutMs has passed. A file that is truly write-protected opens read-only
// at once, as SQLite opens it. stillHeld tells whether the connection is
// read-only because the hold outlasted the wait.
int OpenWaitingOutHolds(const std::string& path, int timeoutMs, sqlite3** db, bool* stillHeld);

}  // namespace rowkeeper

#endif
