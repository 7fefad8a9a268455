// SQLCipher steps used when keying a database: proving that a key reads a
// database, and copying a plain database into a new encrypted file.
#ifndef MEROVIN_ROWKEEPER_ENCRYPTION_H
#define MEROVIN_ROWKEEPER_ENCRYPTION_H

#include <string>

#include <sqlite3.h>

namespace rowkeeper {

// True when the connection's schema can be read (under whatever key it has).
bool SchemaReadable(sqlite3* db, std::string* error);

// Opens path apart from any other connection, applies key and proves it.
bool KeyOpensFile(const std::string& path, const std::string& key, std::string* error);

// Copies everything of the connection's plain main database into target (an
// empty file), encrypted under key. The main database is only read.
bool ExportEncryptedCopy(sqlite3* plain, const std::string& target, const std::string& key,
                         std::string* error);

}  // namespace rowkeeper

#endif
