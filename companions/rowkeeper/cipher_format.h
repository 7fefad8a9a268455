// What a database needs right after its key is applied, before anything of it
// is read: the file format shared by every build, and fresh entropy.
#ifndef MEROVIN_ROWKEEPER_CIPHER_FORMAT_H
#define MEROVIN_ROWKEEPER_CIPHER_FORMAT_H

#include <string>

#include <sqlite3.h>

namespace rowkeeper {

// For the keyed database schema ("main", or an attached name) of db. With
// SQLCipher 4 over LibTomCrypt (the Windows build): SQLCipher 3's format,
// which Debian's SQLCipher reads and writes, and 32 bytes of the system's
// random source for the page IVs and a new file's salt, since that provider
// otherwise seeds itself only from the clock and the process id. Nothing to
// do for SQLCipher 3 itself.
bool PrepareKeyedSchema(sqlite3* db, const char* schema, std::string* error);

}  // namespace rowkeeper

#endif
