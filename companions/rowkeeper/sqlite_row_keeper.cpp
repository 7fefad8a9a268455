#include "sqlite_row_keeper.h"

#include <climits>
#include <cwchar>
#include <exception>
#include <new>

#include "cipher_format.h"
#include "encryption.h"
#include "held_open.h"
#include "new_study_file.h"
#include "platform/utf8.h"
#include "platform/owner_only_file.h"
#include "platform/store_file.h"
#include "platform/thread.h"
#include "schema_check.h"
#include "secret.h"
#include "sqlite_error.h"
#include "sqlite_row_set.h"
#include "statement_guard.h"
#include "tuning.h"

namespace rowkeeper {

namespace {
std::string ToUtf8(const wchar_t* text) { return platform::WideToUtf8(std::wstring(text)); }

}  // namespace

template <typename Result, typename Body>
Result SqliteRowKeeper::guarded(Result onFailure, Body body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        fail("out of memory");
    } catch (const std::exception& e) {
        fail(e.what());
    } catch (...) {
        fail("");
    }
    return onFailure;
}

bool SqliteRowKeeper::fail(const std::string& message) {
    std::wstring text;
    try {
        text = platform::Utf8ToWide(message);
    } catch (...) {
        // no memory for the text: the failure is still reported, without it
    }
    std::lock_guard<std::mutex> guard(errorLock_);
    error_.swap(text);
    return false;
}

const wchar_t* SqliteRowKeeper::handOut(const std::wstring& text) noexcept {
    try {
        std::wstring& copy = errorCopies_[platform::CurrentThreadId()];
        copy = text;
        return copy.c_str();
    } catch (...) {
        return L"";
    }
}

const wchar_t* SqliteRowKeeper::lastError() noexcept {
    std::lock_guard<std::mutex> guard(errorLock_);
    return handOut(error_);
}

const wchar_t* SqliteRowKeeper::readOnlyReason() noexcept {
    std::lock_guard<std::mutex> guard(errorLock_);
    return handOut(readOnly_);
}

bool SqliteRowKeeper::failSqlite(const std::string& what) {
    return fail(what + ": " + (db_ ? ErrorMessage(db_) : "no connection"));
}

// ---- connection -------------------------------------------------------------

bool SqliteRowKeeper::openConnection(const std::string& path) {
    closeConnection();
    std::string refusal;
    if (!platform::NoLinkAtJournal(path, &refusal) || !CreateNewStudyFile(path, &refusal))
        return fail("cannot open the database '" + path + "': " + refusal);
    sqlite3* db = nullptr;
    bool stillHeld = false;
    int rc = OpenWaitingOutHolds(path, ReadTuning().busyTimeoutMs, &db, &stillHeld);
    if (rc != SQLITE_OK) {
        std::string reason = db ? MessageWithSystemReason(db) : sqlite3_errstr(rc);
        sqlite3_close_v2(db);
        // A file held without sharing (Windows error 32) is no fault of its path.
        if (platform::FileHeldByAnotherProcess(path))
            return fail("cannot open the database '" + path + "' (" + reason +
                        "): another program holds the study; open it again once that program lets it go");
        return fail("cannot open the database '" + path + "' (" + reason +
                    "): give the path of a file in an existing, writable directory");
    }
    // A file that cannot be written opens for reading (SQLite's fallback): the
    // store can still be read, and every write then fails with SQLITE_READONLY.
    sqlite3_busy_timeout(db, ReadTuning().busyTimeoutMs);
    {
        std::lock_guard<std::mutex> guard(insertsLock_);
        insertFirst_.attach(db);
    }
    pages_.attach(db);
    db_ = db;
    transaction_.reset();
    fresh_ = true;
    keyProven_ = false;
    heldReadOnly_ = stillHeld;
    if (!stillHeld) Wipe(heldKey_.bytes());
    noteReadOnly(path, stillHeld);
    return true;
}

void SqliteRowKeeper::noteReadOnly(const std::string& path, bool stillHeld) {
    std::string reason;
    if (sqlite3_db_readonly(db_, "main") == 1) {
        // SQLite falls back to reading without telling why: the system tells.
        const std::string why = platform::WhyNotWritable(path);
        const std::string because = why.empty() ? "" : " (" + why + ")";
        reason = "the database '" + path + "' is open for reading only: ";
        if (stillHeld)
            reason += "another process holds it" + because + "; the first write after the hold ends opens it for writing";
        else
            reason += "it cannot be written" + because + "; every write fails";
    }
    std::wstring text = platform::Utf8ToWide(reason);
    std::lock_guard<std::mutex> guard(errorLock_);
    readOnly_.swap(text);
}

void SqliteRowKeeper::reopenIfHoldEnded() {
    // Only between transactions, and only once the file is free again.
    if (!heldReadOnly_ || !keyProven_ || !sqlite3_get_autocommit(db_) ||
        platform::FileHeldByAnotherProcess(path_))
        return;
    SecretText key;
    key.bytes() = heldKey_.bytes();
    if (openConnection(path_) && applyKey(key.bytes())) tune();
}

void SqliteRowKeeper::closeConnection() noexcept {
    {
        std::lock_guard<std::mutex> guard(insertsLock_);
        finalizeInserts();
        insertFirst_.detach();
    }
    // close_v2 lets result sets still held finish before the connection goes.
    if (db_) sqlite3_close_v2(db_);
    db_ = nullptr;
    transaction_.reset();
    fresh_ = false;
    keyProven_ = false;
    std::lock_guard<std::mutex> guard(errorLock_);
    readOnly_.clear();
}

bool SqliteRowKeeper::requireOpen() {
    return db_ ? true : fail("no database is open: call open first");
}

bool SqliteRowKeeper::requireFresh() {
    if (!requireOpen()) return false;
    return fresh_ || openConnection(path_);
}

void SqliteRowKeeper::tune() {
    // Set only once the key is in place: the pragma reads the schema, and
    // nothing may read an encrypted file before its key is applied.
    int cacheKib = ReadTuning().cacheKib;
    if (cacheKib == 0) return;
    const std::string pragma = "PRAGMA cache_size=-" + std::to_string(cacheKib);
    sqlite3_exec(db_, pragma.c_str(), nullptr, nullptr, nullptr);  // a hint; failure changes nothing
}

void SqliteRowKeeper::release() noexcept {
    closeConnection();
    delete this;
}

bool SqliteRowKeeper::open(const wchar_t* path) noexcept {
    return guarded(false, [&] {
        closeConnection();
        if (!path || !*path) return fail("no database path was given: give the file's path");
        path_ = ToUtf8(path);
        return openConnection(path_);
    });
}

// ---- keys ---------------------------------------------------------------------

bool SqliteRowKeeper::takeKey(const wchar_t* key, std::string* bytes) {
    // An empty key would leave SQLCipher writing the file unencrypted.
    if (!key || !*key) return fail("no key was given: the database needs a non-empty key");
    std::wstring wide(key);
    *bytes = platform::WideToUtf8(wide);
    Wipe(wide);
    return true;
}

bool SqliteRowKeeper::applyKey(const std::string& key) {
    fresh_ = false;
    if (sqlite3_key(db_, key.data(), static_cast<int>(key.size())) != SQLITE_OK)
        return failSqlite("cannot apply the key");
    std::string reason;
    if (!PrepareKeyedSchema(db_, "main", &reason))
        return fail("cannot set up the encryption (" + reason + ")");
    if (!SchemaReadable(db_, &reason)) {
        // The proof's read waited the busy timeout for another connection's
        // transaction: the key is not at fault.
        if ((sqlite3_errcode(db_) & 0xFF) == SQLITE_BUSY)
            return fail("the key could not be checked: another connection holds the database (" + reason + ")");
        return fail("the key does not open this database (" + reason +
                    "): it is encrypted under another key or is not a database");
    }
    keyProven_ = true;
    return true;
}

bool SqliteRowKeeper::refuseCode() {
    std::string reason;
    if (SchemaRunsNoCode(db_, &reason)) return true;
    return fail("the database '" + path_ + "' is refused: " + reason +
                " (it runs code on every write or read); it was left as it was");
}

bool SqliteRowKeeper::closedUnless(bool ok) noexcept {
    // A store that was not opened must not be read or written by accident.
    if (!ok) closeConnection();
    return ok;
}

bool SqliteRowKeeper::key(const wchar_t* key) noexcept {
    return closedUnless(guarded(false, [&] {
        SecretText bytes;
        if (!takeKey(key, &bytes.bytes()) || !requireFresh()) return false;
        if (!applyKey(bytes.bytes()) || !refuseCode()) return false;
        if (heldReadOnly_) heldKey_.bytes() = bytes.bytes();
        tune();
        return true;
    }));
}

bool SqliteRowKeeper::changeKey(const std::string& key) {
    dropCachedInserts();  // the whole file is rewritten: no statement of ours stands in the way
    if (sqlite3_rekey(db_, key.data(), static_cast<int>(key.size())) != SQLITE_OK)
        return failSqlite("cannot change the key");
    std::string reason;
    if (!SchemaReadable(db_, &reason)) {
        keyProven_ = false;
        return fail("the database does not read under the new key (" + reason + ")");
    }
    return true;
}

namespace {
// The encrypted copy beside the plain file, removed with its journal unless it
// took the old file's place, however the migration ends.
class CopyBeside {
public:
    explicit CopyBeside(const std::string& path) : path_(path) {}
    ~CopyBeside() {
        if (placed_) return;
        try {
            platform::RemoveFile(path_);
            platform::RemoveFile(path_ + "-journal");
        } catch (...) {
            // no memory for the journal's name: a journal of a file that is gone plays back nothing
        }
    }
    CopyBeside(const CopyBeside&) = delete;
    CopyBeside& operator=(const CopyBeside&) = delete;
    void placed() { placed_ = true; }

private:
    const std::string& path_;
    bool placed_ = false;
};
}  // namespace

bool SqliteRowKeeper::encryptPlainStore(const std::string& key) {
    // SQLCipher cannot encrypt a plain database in place: copy it into an
    // encrypted file beside it, and put that over the old one only once it
    // is complete, on disk and readable under the key.
    const std::string target = platform::ResolvedPath(path_);
    std::string copy, reason;
    if (!platform::CreateFileBeside(target, &copy, &reason))
        return fail(reason + ": the plain database was left as it was");
    CopyBeside made(copy);
    // The copy keeps the old file's permissions unless they let others read it.
    if (!platform::RestrictToOwner(copy, &reason)) return fail(reason + ": the plain database was left as it was");
    bool ok = false;
    try {
        ok = ExportEncryptedCopy(db_, copy, key, &reason);
    } catch (...) {
        closeConnection();  // before the copy, which it may still hold, is removed
        throw;
    }
    closeConnection();
    // A write-ahead log left behind belongs to the old file; a new file under
    // the same name would take it up and be corrupted.
    if (ok && platform::FileExists(target + "-wal")) {
        ok = false;
        reason = "another program still has the database open";
    }
    ok = ok && KeyOpensFile(copy, key, &reason) && platform::SyncFile(copy, &reason) &&
         platform::ReplaceFile(copy, target, &reason);
    if (!ok) return fail("cannot encrypt the plain database '" + path_ + "' (" + reason + "): it was left as it was");
    made.placed();
    return openConnection(path_) && applyKey(key);
}

bool SqliteRowKeeper::keyFreshConnection(const std::string& key) {
    switch (platform::ClassifyStoreFile(platform::ResolvedPath(path_))) {
    case platform::StoreFileKind::Empty:
        return applyKey(key);
    case platform::StoreFileKind::PlainSqlite: {
        // Only a plain study is rewritten; another program's database stays its own.
        std::string reason;
        if (!SchemaIsPlainStudy(db_, &reason))
            return fail("the plain database '" + path_ + "' is not a study: " + reason +
                        "; it was left as it was");
        return encryptPlainStore(key);
    }
    case platform::StoreFileKind::Other:
        break;
    }
    // Already under this key is fine; a held database keeps applyKey's
    // reason; anything else is left untouched.
    if (applyKey(key)) return true;
    if ((sqlite3_errcode(db_) & 0xFF) == SQLITE_BUSY) return false;
    return fail("the database '" + path_ +
                "' is neither plain nor readable under this key (encrypted under another "
                "key, or not a database): it was left as it was");
}

bool SqliteRowKeeper::rekey(const wchar_t* key) noexcept {
    return closedUnless(guarded(false, [&] {
        SecretText bytes;
        if (!takeKey(key, &bytes.bytes()) || !requireOpen()) return false;
        if (keyProven_) return changeKey(bytes.bytes());
        if (!requireFresh() || !keyFreshConnection(bytes.bytes()) || !refuseCode()) return false;
        tune();
        return true;
    }));
}

// ---- statements ----------------------------------------------------------------

bool SqliteRowKeeper::exec(const wchar_t* statement) noexcept {
    const bool ran = guarded(false, [&] {
        if (!statement) return fail("no statement was given");
        if (!requireOpen()) return false;
        reopenIfHoldEnded();
        fresh_ = false;
        const std::string sql = ToUtf8(statement);
        bool ran = false;
        std::string refusal;
        if (transaction_.run(db_, sql, &ran, &refusal)) return ran || fail(refusal);
        if (transaction_.refusesWrites(db_, &refusal)) return fail(refusal);
        bool inserted = false;
        if (runLiteralInsert(sql, &inserted)) return inserted;
        char* message = nullptr;
        pages_.note(sql);
        int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message);
        pages_.note(sql);
        if (rc == SQLITE_OK) {
            transaction_.noteRan(db_);
            return true;
        }
        std::string reason = message ? message : sqlite3_errstr(rc);
        sqlite3_free(message);
        transaction_.noteFailure(db_, &reason);
        return fail("the statement failed: " + reason);
    });
    // A "begin;" that failed before the guard saw it must still keep the
    // batch's writes from being stored one by one, which its commit would
    // then deny; a "commit;" that failed so must not leave the batch open for
    // the next commit to store.
    if (!ran && db_ && statement) {
        if (std::wcscmp(statement, L"begin;") == 0) transaction_.beginFailed(db_);
        else if (std::wcscmp(statement, L"commit;") == 0) transaction_.commitFailed(db_);
    }
    return ran;
}

// The store runs one insert text per item, differing only in its literals:
// parsing and compiling each text costs about as much as the insert itself.
// An insert whose values are all literals runs instead as the prepared
// statement of its shape with the literals bound as text, which stores the
// same values (a bound text takes the column's affinity as a literal does)
// and fails with the same messages; a replace runs the insert way where that
// gives the same result (insert_first.h). False when sql is no such insert, or its
// shape does not prepare: SQLite then runs the text itself.
bool SqliteRowKeeper::runLiteralInsert(const std::string& sql, bool* result) {
    std::lock_guard<std::mutex> guard(insertsLock_);
    if (!SplitLiteralInsert(sql, &literal_)) return false;
    for (const std::string& value : literal_.values)
        if (value.size() > static_cast<size_t>(INT_MAX)) return false;
    sqlite3_stmt* prepared = cachedInsert(literal_.shape);
    if (!prepared) return false;
    std::string reason;
    const int rc = insertFirst_.run(db_, literal_.shape, prepared, literal_.values, &reason);
    if (rc != SQLITE_DONE) transaction_.noteFailure(db_, &reason);
    *result = rc == SQLITE_DONE || fail("the statement failed: " + reason);
    return true;
}

sqlite3_stmt* SqliteRowKeeper::cachedInsert(const std::string& shape) {
    auto found = inserts_.find(shape);
    if (found != inserts_.end()) return found->second;
    sqlite3_stmt* prepared = nullptr;
    if (sqlite3_prepare_v2(db_, shape.c_str(), static_cast<int>(shape.size() + 1), &prepared, nullptr) !=
            SQLITE_OK ||
        !prepared) {
        sqlite3_finalize(prepared);
        return nullptr;
    }
    // A store has thirteen tables; a host that runs many other shapes only
    // starts the cache over now and then.
    constexpr size_t kCachedShapes = 32;
    if (inserts_.size() >= kCachedShapes) finalizeInserts();
    try {
        inserts_.emplace(shape, prepared);
    } catch (...) {
        sqlite3_finalize(prepared);
        throw;
    }
    return prepared;
}

void SqliteRowKeeper::dropCachedInserts() noexcept {
    std::lock_guard<std::mutex> guard(insertsLock_);
    finalizeInserts();
}

void SqliteRowKeeper::finalizeInserts() noexcept {
    for (auto& entry : inserts_) sqlite3_finalize(entry.second);
    inserts_.clear();
    insertFirst_.drop();
    pages_.forget();
}

sqlite3_stmt* SqliteRowKeeper::prepare(const wchar_t* statement) {
    if (!statement) {
        fail("no statement was given");
        return nullptr;
    }
    if (!requireOpen()) return nullptr;
    fresh_ = false;
    const std::string sql = ToUtf8(statement);
    pages_.note(sql);  // and again once it ran
    sqlite3_stmt* prepared = nullptr;
    // The size includes the terminator, which spares SQLite a copy of the text.
    if (sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size() + 1), &prepared,
                           nullptr) != SQLITE_OK) {
        failSqlite("the statement failed");
        return nullptr;
    }
    if (!prepared) fail("the statement text holds no statement");
    return prepared;
}

namespace {
// The texts page_positions.h may answer start so; no other text is converted twice.
bool MayBeKnown(const wchar_t* statement) { return statement && std::wcsncmp(statement, L"select ", 7) == 0; }
}  // namespace

template <typename Value, typename Read>
bool SqliteRowKeeper::scalar(const wchar_t* statement, Value* value, Read read) {
    if (!value) return fail("no place for the value was given");
    int64_t known = 0;
    if (db_ && MayBeKnown(statement) && pages_.count(db_, ToUtf8(statement), &known)) {
        fresh_ = false;
        *value = static_cast<Value>(known);
        return true;
    }
    StatementGuard prepared(prepare(statement));
    if (!prepared) return false;
    int rc = sqlite3_step(prepared.get());
    if (const char* text = sqlite3_sql(prepared.get())) pages_.note(text);
    bool ok = rc == SQLITE_ROW;
    if (ok) *value = read(prepared.get(), 0);
    else if (rc == SQLITE_DONE) fail("the statement gave no row");
    else failSqlite("the statement failed");
    return ok;
}

bool SqliteRowKeeper::execScalarInt(const wchar_t* statement, int* value) noexcept {
    return guarded(false, [&] { return scalar(statement, value, sqlite3_column_int); });
}

bool SqliteRowKeeper::execScalarInt64(const wchar_t* statement, int64_t* value) noexcept {
    return guarded(false, [&] {
        return scalar(statement, value, [](sqlite3_stmt* s, int c) -> int64_t {
            return sqlite3_column_int64(s, c);
        });
    });
}

IRowSet* SqliteRowKeeper::query(const wchar_t* statement) noexcept {
    return guarded(static_cast<IRowSet*>(nullptr), [&]() -> IRowSet* {
        if (db_ && MayBeKnown(statement)) {
            if (IRowSet* known = pages_.page(db_, ToUtf8(statement))) {
                fresh_ = false;
                return known;
            }
        }
        sqlite3_stmt* prepared = prepare(statement);
        if (!prepared) return nullptr;
        // Out of memory from here on, nothing prepared may be left unfinalized:
        // it would keep the connection from ever closing.
        std::string text;
        try {
            const char* sqlText = sqlite3_sql(prepared);
            text = sqlText ? sqlText : "";  // Start runs the first step, and may finalize
        } catch (...) {
            sqlite3_finalize(prepared);
            throw;
        }
        std::string reason;
        SqliteRowSet* rows = SqliteRowSet::Start(prepared, &reason);
        try {
            pages_.note(text);
        } catch (...) {
            if (rows) rows->release();
            throw;
        }
        if (!rows) fail("the statement failed: " + reason);
        return rows;
    });
}

}  // namespace rowkeeper

// The one export of the library.
extern "C" __attribute__((visibility("default"))) IRowKeeper* CreateRowKeeper() noexcept {
    return new (std::nothrow) rowkeeper::SqliteRowKeeper();
}
