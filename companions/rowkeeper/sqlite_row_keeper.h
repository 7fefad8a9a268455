// The executor over SQLCipher: one connection, keyed, with the statements of
// the store run on it.
#ifndef MEROVIN_ROWKEEPER_SQLITE_ROW_KEEPER_H
#define MEROVIN_ROWKEEPER_SQLITE_ROW_KEEPER_H

#include <atomic>
#include <mutex>
#include <string>
#include <unordered_map>

#include <sqlite3.h>

#include "rowkeeper/row_keeper.h"
#include "insert_first.h"
#include "library_unload.h"
#include "literal_insert.h"
#include "transaction_guard.h"
#include "page_positions.h"
#include "secret.h"

namespace rowkeeper {

class SqliteRowKeeper final : public IRowKeeper {
public:
    SqliteRowKeeper() = default;

    bool open(const wchar_t* path) noexcept override;
    bool rekey(const wchar_t* key) noexcept override;
    bool key(const wchar_t* key) noexcept override;
    bool exec(const wchar_t* statement) noexcept override;
    bool execScalarInt(const wchar_t* statement, int* value) noexcept override;
    bool execScalarInt64(const wchar_t* statement, int64_t* value) noexcept override;
    // A copy of the last failure's text (of whichever thread failed last),
    // valid until this thread asks again.
    const wchar_t* lastError() noexcept override;
    // Copied the same way as lastError's text.
    const wchar_t* readOnlyReason() noexcept override;
    IRowSet* query(const wchar_t* statement) noexcept override;
    void close() noexcept override { closeConnection(); }
    // Closing rolls back a transaction still open: hosts rely on that to abandon a batch.
    void release() noexcept override;

private:
    ~SqliteRowKeeper() { closeConnection(); }
    LiveKeeper live_;  // lets SQLite be shut down once the last one is gone
    SqliteRowKeeper(const SqliteRowKeeper&) = delete;
    SqliteRowKeeper& operator=(const SqliteRowKeeper&) = delete;

    template <typename Result, typename Body>
    Result guarded(Result onFailure, Body body) noexcept;
    template <typename Value, typename Read>
    bool scalar(const wchar_t* statement, Value* value, Read read);

    bool openConnection(const std::string& path);
    void closeConnection() noexcept;
    bool requireOpen();
    bool requireFresh();  // reopens unless nothing has touched the connection yet
    bool takeKey(const wchar_t* key, std::string* bytes);
    bool applyKey(const std::string& key);
    void reopenIfHoldEnded();
    bool changeKey(const std::string& key);
    bool encryptPlainStore(const std::string& key);
    bool keyFreshConnection(const std::string& key);  // by what the file holds
    bool refuseCode();  // false when the keyed schema holds a trigger or a view
    bool closedUnless(bool ok) noexcept;  // closes the connection when !ok
    sqlite3_stmt* prepare(const wchar_t* statement);
    void tune();
    bool runLiteralInsert(const std::string& sql, bool* result);
    sqlite3_stmt* cachedInsert(const std::string& shape);
    void dropCachedInserts() noexcept;
    void finalizeInserts() noexcept;  // with insertsLock_ held

    bool fail(const std::string& message);  // always false
    const wchar_t* handOut(const std::wstring& text) noexcept;  // with errorLock_ held
    void noteReadOnly(const std::string& path, bool stillHeld);  // after db_ is opened
    bool failSqlite(const std::string& what);  // what + SQLite's message; always false

    sqlite3* db_ = nullptr;
    std::string path_;        // UTF-8, as last given to open
    // Hosts call one executor from many threads: what every statement
    // touches is atomic or behind a lock.
    std::atomic<bool> fresh_{false};  // opened, and no key or statement has run since
    bool keyProven_ = false;  // a key was applied and the database reads under it
    // Opened read-only because another process held the file past the wait:
    // the key it was opened under, to open it for writing once the hold ends.
    bool heldReadOnly_ = false;
    SecretText heldKey_;
    std::mutex errorLock_;
    std::wstring error_;      // guarded by errorLock_
    std::wstring readOnly_;   // why db_ can only be read, or empty; guarded by errorLock_
    // What lastError or readOnlyReason handed each thread, valid until that thread asks again;
    // kept here, not in a thread_local (whose destructor would keep the
    // library from being unloaded). Guarded by errorLock_.
    std::unordered_map<uint64_t, std::wstring> errorCopies_;  // by platform::CurrentThreadId
    // The insert statements already prepared, by shape (literal_insert.h).
    // Each is reset after its step, so none holds a lock between calls.
    // Hosts call one executor from many threads: insertsLock_ guards the
    // cache, the split text and each cached statement from bind to reset.
    std::mutex insertsLock_;
    std::unordered_map<std::string, sqlite3_stmt*> inserts_;
    LiteralInsert literal_;  // reused for every insert text
    TransactionGuard transaction_;  // the host's "begin;" ... "commit;"
    InsertFirst insertFirst_;  // the replaces' inserts, under insertsLock_
    PagePositions pages_;      // pages and counts of unchanged tables, with a lock of its own
};

}  // namespace rowkeeper

#endif
