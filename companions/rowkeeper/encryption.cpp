#include "encryption.h"

#include "cipher_format.h"
#include "platform/store_file.h"
#include "sqlite_error.h"

namespace rowkeeper {

namespace {
constexpr const char* kCopyName = "rowkeeper_encrypted_copy";

bool Run(sqlite3* db, const char* sql, std::string* error) {
    char* message = nullptr;
    int rc = sqlite3_exec(db, sql, nullptr, nullptr, &message);
    if (rc != SQLITE_OK) *error = message ? message : sqlite3_errstr(rc);
    sqlite3_free(message);
    return rc == SQLITE_OK;
}

bool AttachEncrypted(sqlite3* db, const std::string& target, const std::string& key,
                     std::string* error) {
    // Both the file name and the key are bound, never spliced into SQL text.
    const std::string sql = std::string("ATTACH DATABASE ?1 AS ") + kCopyName + " KEY ?2";
    sqlite3_stmt* attach = nullptr;
    int rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &attach, nullptr);
    if (rc == SQLITE_OK) {
        sqlite3_bind_text(attach, 1, target.c_str(), static_cast<int>(target.size()),
                          SQLITE_STATIC);
        sqlite3_bind_text(attach, 2, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
        rc = sqlite3_step(attach);
        if (rc == SQLITE_DONE) rc = SQLITE_OK;
    }
    if (rc != SQLITE_OK) *error = MessageWithSystemReason(db);
    sqlite3_finalize(attach);
    return rc == SQLITE_OK && PrepareKeyedSchema(db, kCopyName, error);
}
}  // namespace

bool SchemaReadable(sqlite3* db, std::string* error) {
    sqlite3_stmt* probe = nullptr;
    int rc = sqlite3_prepare_v2(db, "SELECT count(*) FROM sqlite_master", -1, &probe, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_step(probe) == SQLITE_ROW ? SQLITE_OK : SQLITE_ERROR;
    if (rc != SQLITE_OK) *error = MessageWithSystemReason(db);
    sqlite3_finalize(probe);
    return rc == SQLITE_OK;
}

bool KeyOpensFile(const std::string& path, const std::string& key, std::string* error) {
    sqlite3* db = nullptr;
    std::string why;
    bool ok = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, platform::kStoreVfs) == SQLITE_OK &&
              sqlite3_key(db, key.data(), static_cast<int>(key.size())) == SQLITE_OK &&
              PrepareKeyedSchema(db, "main", &why) && SchemaReadable(db, &why);
    if (!ok) *error = !why.empty() ? why : db ? MessageWithSystemReason(db) : "out of memory";
    sqlite3_close_v2(db);
    return ok;
}

bool ExportEncryptedCopy(sqlite3* plain, const std::string& target, const std::string& key,
                         std::string* error) {
    if (!AttachEncrypted(plain, target, key, error)) return false;
    // The write lock keeps other writers out while the copy is taken, so the
    // copy is one consistent state of the database.
    const std::string copy = std::string("BEGIN IMMEDIATE; SELECT sqlcipher_export('") +
                             kCopyName + "'); COMMIT;";
    bool ok = Run(plain, copy.c_str(), error);
    std::string ignored;
    if (!sqlite3_get_autocommit(plain)) Run(plain, "ROLLBACK", &ignored);
    const std::string detach = std::string("DETACH DATABASE ") + kCopyName;
    if (!Run(plain, detach.c_str(), ok ? error : &ignored)) ok = false;
    return ok;
}

}  // namespace rowkeeper
