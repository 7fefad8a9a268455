// The built executor loaded the way the store loads it, and fixture databases
// made with SQLCipher directly (the tests' own connection: support/cipher_db.h).
#ifndef MEROVIN_TESTS_ROWKEEPER_ROW_KEEPER_FIXTURE_H
#define MEROVIN_TESTS_ROWKEEPER_ROW_KEEPER_FIXTURE_H

#include <memory>
#include <string>
#include <vector>

#include "rowkeeper/row_keeper.h"
#include "support/cipher_db.h"

namespace rowkeeper_test {

extern const wchar_t* const kKey;        // the key the tests store under
extern const char* const kKeyUtf8;
extern const char kPlainHeader[16];      // "SQLite format 3\0"

struct ReleaseKeeper {
    void operator()(IRowKeeper* keeper) const { keeper->release(); }
};
using Keeper = std::unique_ptr<IRowKeeper, ReleaseKeeper>;

struct ReleaseRows {
    void operator()(IRowSet* rows) const { rows->release(); }
};
using Rows = std::unique_ptr<IRowSet, ReleaseRows>;

// A new executor from build/lib/librowkeeper.so; fails the test if it cannot load.
Keeper NewKeeper();
// A new executor with path opened and keyed with kKey.
Keeper KeyedKeeper(const std::string& path);

// Creates a study table, script_table(n INTEGER), holding 1..rows; an empty key
// makes a plain database; extraSql runs last.
void MakeDatabase(const std::string& path, const std::string& key, int rows,
                  const char* journalMode = "DELETE", const std::string& extraSql = "");
bool StartsWithPlainHeader(const std::string& bytes);
std::vector<std::string> FileNames(const std::string& dir);  // sorted

}  // namespace rowkeeper_test

#endif
