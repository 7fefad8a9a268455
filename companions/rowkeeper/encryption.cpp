#include "encryption.h"

#include "cipher_format.h"
#include "platform/store_file.h"
#include "sqlite_error.h"
#include "statement_guard.h"

namespace rowkeeper {

namespace {
constexpr const char* kCopyName = "rowkeeper_encrypted_copy";
constexpr const char* kDetach = "DETACH DATABASE rowkeeper_encrypted_copy";

bool Run(sqlite3* db, const char* sql, std::string* error) {
    char* text = nullptr;
    int rc = sqlite3_exec(db, sql, nullptr, nullptr, &text);
    MessageGuard message(text);
    if (rc != SQLITE_OK) *error = text ? text : sqlite3_errstr(rc);
    return rc == SQLITE_OK;
}

bool AttachEncrypted(sqlite3* db, const std::string& target, const std::string& key,
                     std::string* error) {
    // Both the file name and the key are bound, never spliced into SQL text.
    const std::string sql = std::string("ATTACH DATABASE ?1 AS ") + kCopyName + " KEY ?2";
    sqlite3_stmt* prepared = nullptr;
    int rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &prepared, nullptr);
    StatementGuard attach(prepared);
    if (rc == SQLITE_OK) {
        sqlite3_bind_text(prepared, 1, target.c_str(), static_cast<int>(target.size()),
                          SQLITE_STATIC);
        sqlite3_bind_text(prepared, 2, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
        rc = sqlite3_step(prepared);
        if (rc == SQLITE_DONE) rc = SQLITE_OK;
    }
    if (rc != SQLITE_OK) *error = MessageWithSystemReason(db);
    attach.reset();
    return rc == SQLITE_OK && PrepareKeyedSchema(db, kCopyName, error);
}
}  // namespace

bool SchemaReadable(sqlite3* db, std::string* error) {
    sqlite3_stmt* prepared = nullptr;
    int rc = sqlite3_prepare_v2(db, "SELECT count(*) FROM sqlite_master", -1, &prepared, nullptr);
    StatementGuard probe(prepared);
    if (rc == SQLITE_OK) rc = sqlite3_step(prepared) == SQLITE_ROW ? SQLITE_OK : SQLITE_ERROR;
    if (rc != SQLITE_OK) *error = MessageWithSystemReason(db);
    return rc == SQLITE_OK;
}

bool KeyOpensFile(const std::string& path, const std::string& key, std::string* error) {
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, platform::kStoreVfs);
    ConnectionGuard connection(db);
    std::string why;
    bool ok = rc == SQLITE_OK && sqlite3_key(db, key.data(), static_cast<int>(key.size())) == SQLITE_OK &&
              PrepareKeyedSchema(db, "main", &why) && SchemaReadable(db, &why);
    if (!ok) *error = !why.empty() ? why : db ? MessageWithSystemReason(db) : "out of memory";
    return ok;
}

bool ExportEncryptedCopy(sqlite3* plain, const std::string& target, const std::string& key,
                         std::string* error) {
    if (!AttachEncrypted(plain, target, key, error)) return false;
    // However the copy ends (no memory for a message too), its transaction is
    // rolled back and the copy detached, so that nothing of it stays open.
    struct Detach {
        sqlite3* db;
        ~Detach() {
            if (!db) return;
            if (!sqlite3_get_autocommit(db)) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
            sqlite3_exec(db, kDetach, nullptr, nullptr, nullptr);
        }
    };
    Detach detach{plain};
    // The write lock keeps other writers out while the copy is taken, so the
    // copy is one consistent state of the database.
    const std::string copy = std::string("BEGIN IMMEDIATE; SELECT sqlcipher_export('") +
                             kCopyName + "'); COMMIT;";
    if (!Run(plain, copy.c_str(), error)) return false;
    detach.db = nullptr;  // detached here, to learn whether that worked
    return Run(plain, kDetach, error);
}

}  // namespace rowkeeper
