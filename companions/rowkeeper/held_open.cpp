#include "held_open.h"

#include <chrono>

#include "platform/store_file.h"
#include "platform/thread.h"

namespace rowkeeper {

int OpenWaitingOutHolds(const std::string& path, int timeoutMs, sqlite3** db, bool* stillHeld) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // A hold may end while SQLite falls back to reading only: one more try
    // after the file is seen free tells that from a write-protected file.
    bool seenFree = false;
    for (;;) {
        sqlite3* candidate = nullptr;
        const int rc = sqlite3_open_v2(path.c_str(), &candidate, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                                       platform::kStoreVfs);
        const bool shortOfWriting = rc != SQLITE_OK || sqlite3_db_readonly(candidate, "main") == 1;
        if (shortOfWriting && Clock::now() < deadline && !seenFree) {
            seenFree = !platform::FileHeldByAnotherProcess(path);
            sqlite3_close_v2(candidate);
            if (!seenFree) platform::SleepMilliseconds(50);
            continue;
        }
        *db = candidate;
        *stillHeld = rc == SQLITE_OK && shortOfWriting && !seenFree && platform::FileHeldByAnotherProcess(path);
        return rc;
    }
}

}  // namespace rowkeeper
