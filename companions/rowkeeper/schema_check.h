// What a database's schema may hold before the executor keys or encrypts it.
// Nothing the store's statements create runs code, so a trigger or a view in a
// store can only have been planted; and only a plain study may be rewritten.
#ifndef MEROVIN_ROWKEEPER_SCHEMA_CHECK_H
#define MEROVIN_ROWKEEPER_SCHEMA_CHECK_H

#include <string>

#include <sqlite3.h>

namespace rowkeeper {

// False when the schema holds a trigger or a view (or cannot be read);
// reason then names what was found.
bool SchemaRunsNoCode(sqlite3* db, std::string* reason);

// True when the schema holds nothing, or only study tables and SQLite's own
// indexes of their UNIQUE rules: a plain study. False, with reason, for
// anything else (another program's tables, indexes, triggers or views).
bool SchemaIsPlainStudy(sqlite3* db, std::string* reason);

}  // namespace rowkeeper

#endif
