/*
 * Sets one schema of a connection to SQLCipher 3 compatibility, then feeds system random bytes to
 * the cipher library's generator; without the macro it does nothing and reports success.
 */
#include "cipher_format.h"

#ifdef ROWKEEPER_SQLCIPHER4_LIBTOMCRYPT
#include "platform/system_random.h"
#endif

namespace rowkeeper {

#ifdef ROWKEEPER_SQLCIPHER4_LIBTOMCRYPT
namespace {
bool Run(sqlite3* db, const std::string& sql, std::string* error) {
    char* message = nullptr;
    int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
    // A failure can leave message null, hence the fallback; the text is copied before it is freed.
    if (rc != SQLITE_OK) *error = message ? message : sqlite3_errstr(rc);
    sqlite3_free(message);
    return rc == SQLITE_OK;
}
}  // namespace

bool PrepareKeyedSchema(sqlite3* db, const char* schema, std::string* error) {
    const std::string prefix = std::string("PRAGMA ") + schema + ".";
    if (!Run(db, prefix + "cipher_compatibility = 3", error)) return false;
    unsigned char random[32];
    if (!platform::SystemRandom(random, sizeof random)) {
        *error = "the system's random generator refused to give bytes";
        return false;
    }
    std::string hex = "\"x'";
    for (unsigned char b : random) {
        static const char kDigits[] = "0123456789abcdef";
        hex.push_back(kDigits[b >> 4]);
        hex.push_back(kDigits[b & 15]);
    }
    hex += "'\"";
    return Run(db, prefix + "cipher_add_random = " + hex, error);
}
#else
bool PrepareKeyedSchema(sqlite3*, const char*, std::string*) { return true; }
#endif

}  // namespace rowkeeper
