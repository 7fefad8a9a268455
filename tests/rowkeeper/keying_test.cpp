// Keying: new stores are encrypted, wrong keys change nothing, and rekey
// converts plain stores without ever losing what they held.
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "row_keeper_fixture.h"
#include "support/test_support.h"

namespace rowkeeper_test {
namespace {

using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::Widen;
using testsupport::WriteFile;

// A failed query leaves rows at -1, which no real count can equal, so the caller's comparison
// fails as well.
int CountRows(IRowKeeper& keeper) {
    int rows = -1;
    EXPECT_TRUE(keeper.execScalarInt(L"SELECT count(*) FROM script_table", &rows)) << keeper.lastError();
    return rows;
}

// Each stage gets its own keeper, so the second and third meet what is on disk and not a
// connection's cached state. The file is read only once the writing keeper has been released.
TEST(RowKeeperKeying, NewStoreIsEncryptedAndOpensOnlyUnderItsKey) {
    TempDir dir;
    const std::string path = dir.file("store.db");
    {
        Keeper keeper = KeyedKeeper(path);
        ASSERT_TRUE(keeper->exec(L"CREATE TABLE script_table(n INTEGER); INSERT INTO script_table VALUES(7);"))
            << keeper->lastError();
    }
    const std::string written = ReadFile(path);
    // StartsWithPlainHeader answers false for anything shorter than 16 bytes, so without this
    // check a missing or empty file would pass as encrypted.
    ASSERT_GE(written.size(), 16u);
    EXPECT_FALSE(StartsWithPlainHeader(written));

    {
        Keeper keeper = KeyedKeeper(path);
        int value = 0;
        EXPECT_TRUE(keeper->execScalarInt(L"SELECT n FROM script_table", &value)) << keeper->lastError();
        EXPECT_EQ(value, 7);
    }

    Keeper keeper = NewKeeper();
    // Open succeeds even on an encrypted store; the wrong key shows only at key().
    ASSERT_TRUE(keeper->open(Widen(path).c_str()));
    EXPECT_FALSE(keeper->key(L"wrong-key-4711"));
    const std::wstring error = keeper->lastError();
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(error.find(L"wrong-key-4711"), std::wstring::npos) << "the key leaked into: " << error;
    // Released first, so that anything its close might write would show up in the comparison.
    keeper.reset();
    EXPECT_EQ(ReadFile(path), written);
}

// One starting state for the store and what rekey must make of it. When succeeds is false the loop
// stops before rows is used, so the -1 in those cases carries no meaning.
struct RekeyCase {
    const char* name;
    std::function<void(const std::string& path)> make;
    bool succeeds;
    int rows;  // rows of script_table afterwards, or -1 when the store has no table
};

// Each case is built in a fresh folder, taken through open, key, open and rekey, then examined
// twice: through the live keeper and, after its release, from the file itself.
TEST(RowKeeperKeying, RekeyConvertsOnlyPlainOrEmptyStoresAndLosesNothing) {
    const std::string junk(4096, 'x');
    const RekeyCase cases[] = {
        {"plain store with rows", [](const std::string& p) { MakeDatabase(p, "", 300); }, true, 300},
        {"plain store in WAL mode", [](const std::string& p) { MakeDatabase(p, "", 5, "WAL"); },
         true, 5},
        {"empty file", [](const std::string& p) { WriteFile(p, ""); }, true, -1},
        {"store already under the key", [](const std::string& p) { MakeDatabase(p, kKeyUtf8, 2); },
         true, 2},
        {"store under another key", [](const std::string& p) { MakeDatabase(p, "other", 2); },
         false, -1},
        {"file that is no database", [&](const std::string& p) { WriteFile(p, junk); }, false, -1},
        // Only a plain study is rewritten, and no store that runs code is keyed.
        {"plain study with its automatic index",
         [](const std::string& p) { MakeDatabase(p, "", 3, "DELETE", "CREATE TABLE DRIVER_TABLE(a UNIQUE);"); },
         true, 3},
        {"plain database with an empty schema",
         [](const std::string& p) { MakeDatabase(p, "", 0, "DELETE", "DROP TABLE script_table;"); }, true, -1},
        {"plain database of another program",
         [](const std::string& p) { MakeDatabase(p, "", 3, "DELETE", "CREATE TABLE users(name);"); }, false, -1},
        {"plain study with an index of its own",
         [](const std::string& p) { MakeDatabase(p, "", 3, "DELETE", "CREATE INDEX n_index ON script_table(n);"); },
         false, -1},
        {"plain study with a trigger",
         [](const std::string& p) {
             // The extra SQL runs after the rows are committed, so the three rows are in place
             // before the trigger exists. Once it does, any insert would empty the table.
             MakeDatabase(p, "", 3, "DELETE",
                          "CREATE TRIGGER wipe AFTER INSERT ON script_table BEGIN DELETE FROM script_table; END;");
         },
         false, -1},
        {"store under the key with a view",
         [](const std::string& p) {
             MakeDatabase(p, kKeyUtf8, 2, "DELETE", "CREATE VIEW driver_table AS SELECT n FROM script_table;");
         },
         false, -1},
        {"store under the key with other tables and indexes",
         [](const std::string& p) {
             // The same users table makes a plain database fail above. Here the store is already
             // under the key, so nothing has to be rewritten and foreign tables are accepted.
             MakeDatabase(p, kKeyUtf8, 2, "DELETE", "CREATE TABLE users(name); CREATE INDEX u ON users(name);");
         },
         true, 2},
    };
    for (const RekeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.file("store.db");
        const std::wstring widePath = Widen(path);
        c.make(path);
        // Taken before any keeper touches the file, as the reference for the refused cases.
        const std::string before = ReadFile(path);
        {
            // The store's order: open, key; on failure open again and rekey.
            Keeper keeper = NewKeeper();
            ASSERT_TRUE(keeper->open(widePath.c_str())) << keeper->lastError();
            // The answer is ignored because it differs by case: a store already under the key
            // accepts it, a plain one with rows does not. Either way the open that follows starts
            // afresh, so rekey cannot lean on a key proven here.
            keeper->key(kKey);
            ASSERT_TRUE(keeper->open(widePath.c_str())) << keeper->lastError();
            ASSERT_EQ(keeper->rekey(kKey), c.succeeds) << keeper->lastError();
            if (!c.succeeds) {
                // A failed rekey leaves nothing open to read or write by accident.
                int rows = 0;
                EXPECT_FALSE(keeper->execScalarInt(L"SELECT count(*) FROM sqlite_master", &rows));
                EXPECT_FALSE(keeper->exec(L"CREATE TABLE written(n)"));
            }
            if (c.succeeds) {
                if (c.rows >= 0) {
                    // Counted before the insert below, on the connection that did the rekey, so a
                    // lost row shows here and not only after reopening.
                    EXPECT_EQ(CountRows(*keeper), c.rows);
                }
                // Proves the converted store can be written. IF NOT EXISTS serves both kinds of
                // case: it keeps a table that survived and makes one where rows is -1.
                EXPECT_TRUE(keeper->exec(L"CREATE TABLE IF NOT EXISTS script_table(n); INSERT INTO script_table VALUES(0);"))
                    << keeper->lastError();
            }
        }
        // No copy, journal or log is left beside the store.
        EXPECT_EQ(FileNames(dir.path()), std::vector<std::string>{"store.db"});
        if (!c.succeeds) {
            // Byte for byte, which also covers the key attempt that came before the refused rekey.
            EXPECT_EQ(ReadFile(path), before);
            continue;
        }
        EXPECT_FALSE(StartsWithPlainHeader(ReadFile(path)));
        Keeper reopened = KeyedKeeper(path);
        // The one extra row is the insert above: the store with 300 rows now counts 301, and the
        // empty file, with rows at -1, counts 0 + 1 = 1.
        EXPECT_EQ(CountRows(*reopened), (c.rows >= 0 ? c.rows : 0) + 1);
    }
}

// A second connection stays open throughout, so rekey has to refuse instead of replacing a file in
// use. The refusal must cost that connection nothing: it keeps writing afterwards and finds all
// its rows.
TEST(RowKeeperKeying, PlainStoreStillOpenElsewhereInWalModeIsLeftAsItWas) {
    TempDir dir;
    const std::string path = dir.file("store.db");
    MakeDatabase(path, "", 3, "WAL");
    testsupport::CipherDb other(path, nullptr);  // plain; its open keeps the write-ahead log in place
    ASSERT_TRUE(other.run("INSERT INTO script_table VALUES(4)"));
    {
        Keeper keeper = NewKeeper();
        ASSERT_TRUE(keeper->open(Widen(path).c_str()));
        EXPECT_FALSE(keeper->rekey(kKey));
        EXPECT_FALSE(std::wstring(keeper->lastError()).empty());
    }
    EXPECT_TRUE(StartsWithPlainHeader(ReadFile(path)));
    // The folder cannot be compared with a fixed list as in the cases above, because the other
    // connection's log files may rightly be there. Only names that mark a rekey copy are ruled
    // out.
    for (const std::string& name : FileNames(dir.path()))
        EXPECT_EQ(name.find(".rekey-"), std::string::npos) << name;
    EXPECT_TRUE(other.run("INSERT INTO script_table VALUES(5)"));
    // Three rows from MakeDatabase, then 4 before the refused rekey and 5 after it.
    EXPECT_EQ(other.scalar("SELECT count(*) FROM script_table"), 5);
}

// Here key() has succeeded on the same connection, so rekey replaces a known key instead of
// converting a plain store. The connection must stay usable under the new key, and the old one
// must stop working.
TEST(RowKeeperKeying, RekeyUnderAProvenKeyChangesTheKey) {
    TempDir dir;
    const std::string path = dir.file("store.db");
    {
        Keeper keeper = KeyedKeeper(path);
        ASSERT_TRUE(keeper->exec(L"CREATE TABLE script_table(n); INSERT INTO script_table VALUES(1);"));
        ASSERT_TRUE(keeper->rekey(L"second key")) << keeper->lastError();
        EXPECT_EQ(CountRows(*keeper), 1);
    }
    Keeper keeper = NewKeeper();
    ASSERT_TRUE(keeper->open(Widen(path).c_str()));
    // The old key is tried first, so the later success also shows that a refused key does not harm
    // the store.
    EXPECT_FALSE(keeper->key(kKey));
    ASSERT_TRUE(keeper->open(Widen(path).c_str()));  // a failed key closed the connection
    ASSERT_TRUE(keeper->key(L"second key")) << keeper->lastError();
    EXPECT_EQ(CountRows(*keeper), 1);
}

// A null key has to be refused like an empty one, without a crash.
TEST(RowKeeperKeying, EmptyKeysAreRefused) {
    TempDir dir;
    Keeper keeper = NewKeeper();
    ASSERT_TRUE(keeper->open(Widen(dir.file("store.db")).c_str()));
    EXPECT_FALSE(keeper->key(L""));
    EXPECT_FALSE(keeper->rekey(L""));
    EXPECT_FALSE(keeper->key(nullptr));
}

}  // namespace
}  // namespace rowkeeper_test
