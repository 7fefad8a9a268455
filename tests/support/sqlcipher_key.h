// Keys a test's own SQLCipher connection the way the executor keys its own:
// the key, then SQLCipher 3's file format, which every build of the store
// writes (SQLCipher 4 on Windows needs the pragma; SQLCipher 3 ignores it).
#ifndef MEROVIN_TESTS_SUPPORT_SQLCIPHER_KEY_H
#define MEROVIN_TESTS_SUPPORT_SQLCIPHER_KEY_H

#include <sqlite3.h>

namespace testsupport {

inline int KeyTestDatabase(sqlite3* db, const void* key, int size) {
    int rc = sqlite3_key(db, key, size);
    if (rc == SQLITE_OK) rc = sqlite3_exec(db, "PRAGMA cipher_compatibility = 3", nullptr, nullptr, nullptr);
    return rc;
}

}  // namespace testsupport

#endif
