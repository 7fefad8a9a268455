// The tests' own SQLCipher connection, apart from the executor's: to build
// fixture files, hold locks and look at a store file from outside the library.
// It is keyed the way the executor keys its own: the key, then SQLCipher 3's
// file format, which every build of the store writes (SQLCipher 4 on Windows
// needs the pragma; SQLCipher 3 ignores it).
#ifndef MEROVIN_TESTS_SUPPORT_CIPHER_DB_H
#define MEROVIN_TESTS_SUPPORT_CIPHER_DB_H

#include <string>
#include <vector>

#include <sqlite3.h>

namespace testsupport {

constexpr const char* kStoreKey = "pudo7364";  // the library's default key

class CipherDb {
public:
    enum class Open {
        kExisting,  // a file that is not there is an error, not a new empty database
        kCreate,
    };
    // A null or empty key opens a plain database.
    explicit CipherDb(const std::string& path, const char* key = kStoreKey, Open open = Open::kExisting);
    ~CipherDb();
    CipherDb(const CipherDb&) = delete;
    CipherDb& operator=(const CipherDb&) = delete;

    bool opened() const { return opened_; }  // opened and keyed
    // Runs every statement of sql; *error gets SQLite's message when one fails.
    bool run(const std::string& sql, std::string* error = nullptr);
    // The first column of the first row as a number; -1 when there is none.
    int scalar(const std::string& sql);
    // The first column of every row as text; {"<error: ...>"} when it fails.
    std::vector<std::string> column(const std::string& sql);
    // Every row with its columns joined by '|', a NULL written as null;
    // {"<error: ...>"} when it fails.
    std::vector<std::string> rows(const std::string& sql, const char* null = "");
    sqlite3* handle() const { return db_; }

private:
    sqlite3* db_ = nullptr;
    bool opened_ = false;
};

// "ok" for a sound store, else SQLite's findings or the error.
std::string IntegrityCheck(const std::string& path, const char* key = kStoreKey);

}  // namespace testsupport

#endif
