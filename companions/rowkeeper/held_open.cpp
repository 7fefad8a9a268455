#include "held_open.h"

#include <chrono>

#include "platform/store_file.h"
#include "platform/thread.h"

namespace rowkeeper {

namespace {
// SQLite's own opens of the files it makes beside a database (journals,
// write-ahead log) never go through a link (platform::kSqliteOpen), from the
// first open on. Put back when this library is unloaded: SQLCipher's library
// may stay loaded, and must not call into code that is gone.
class GuardedSqliteOpens {
public:
    GuardedSqliteOpens() {
        sqlite3_vfs* vfs = platform::kSqliteOpen ? sqlite3_vfs_find(platform::kStoreVfs) : nullptr;
        if (vfs && vfs->iVersion >= 3 && vfs->xSetSystemCall &&
            vfs->xSetSystemCall(vfs, "open", reinterpret_cast<sqlite3_syscall_ptr>(platform::kSqliteOpen)) ==
                SQLITE_OK)
            vfs_ = vfs;
    }
    ~GuardedSqliteOpens() {
        if (vfs_) vfs_->xSetSystemCall(vfs_, "open", nullptr);  // null: SQLite's own again
    }
    GuardedSqliteOpens(const GuardedSqliteOpens&) = delete;
    GuardedSqliteOpens& operator=(const GuardedSqliteOpens&) = delete;

private:
    sqlite3_vfs* vfs_ = nullptr;
};
}  // namespace

int OpenWaitingOutHolds(const std::string& path, int timeoutMs, sqlite3** db, bool* stillHeld) {
#ifndef _WIN32
    // POSIX only, where the guard has work (Windows has no kSqliteOpen): on
    // MinGW a function's static costs each thread that first reaches it a
    // runtime record that outlives the library's unload.
    static GuardedSqliteOpens guarded;
#endif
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
