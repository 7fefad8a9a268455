// The executor runs insert texts of quoted literals as prepared statements
// with bound values. Nothing of that may show: every text must store the
// same rows, succeed or fail alike and report the same error as when SQLite
// runs the text itself, which a direct connection does here side by side.
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "row_keeper_fixture.h"
#include "support/test_support.h"

namespace {

using rowkeeper_test::Keeper;
using rowkeeper_test::KeyedKeeper;
using testsupport::TempDir;
using testsupport::Widen;

const char kSchema[] =
    "CREATE TABLE w (id INTEGER PRIMARY KEY, processname TEXT COLLATE NOCASE NOT NULL, Size BIGINT, "
    "Md5 TEXT, UNIQUE(processname,Size,Md5));"
    "CREATE TABLE r (id INTEGER PRIMARY KEY, processname TEXT UNIQUE COLLATE NOCASE NOT NULL, Size BIGINT, "
    "Md5 TEXT);";

// A plain connection under the store's key that runs every text with sqlite3_exec.
struct Direct : testsupport::CipherDb {
    explicit Direct(const std::string& path) : CipherDb(path, rowkeeper_test::kKeyUtf8, Open::kCreate) {}
};

// Every row of a table with each value's storage class, one line per row.
std::string Dump(Direct& db, const std::string& table) {
    std::string out;
    for (const std::string& row : db.rows("SELECT id, processname, typeof(Size), Size, typeof(Md5), Md5 FROM " + table +
                                              " ORDER BY id",
                                          "NULL")) {
        EXPECT_NE(row.rfind("<error: ", 0), 0u) << row;
        out += row + "|\n";
    }
    return out;
}

std::string Utf8(const std::wstring& wide) {
    std::string out;
    for (wchar_t c : wide) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    return out;
}

TEST(CachedInsert, StoresAndFailsExactlyAsSqliteRunningTheText) {
    TempDir dir;
    Keeper keeper = KeyedKeeper(dir.file("executor.db"));
    ASSERT_NE(keeper, nullptr);
    Direct direct(dir.file("direct.db"));
    ASSERT_TRUE(keeper->exec(Widen(kSchema).c_str())) << keeper->lastError();
    ASSERT_TRUE(direct.run(kSchema));

    const char* const texts[] = {
        "replace into w(processname,size,md5) values ( 'a.exe' , '10' , 'ab')",
        "replace into w(processname,size,md5) values ( 'O''Brien ''x''' , '-5' , '')",
        "replace into w(processname,size,md5) values ( 'A.EXE' , '10' , 'ab')",  // replaces the first
        "replace into w(processname,size,md5) values ( 'q?.exe' , '9223372036854775807' , '\xC3\xA9\xE4\xB8\xAD')",
        "replace into w(processname,size,md5) values ( 'n' , '12abc' , '1e3')",   // stays text
        "replace into w(processname,size,md5) values ( 'f' , '1.5' , '0x10')",    // a real
        "replace into w(processname,size,md5) values ( 'c' , ' 7 ' , '007')",
        "replace into w(processname,size,md5) values ( 'big' , '99999999999999999999' , 'x')",
        "insert into r(processname,size,md5) values ( 'dup' , '1' , 'x')",
        "insert into r(processname,size,md5) values ( 'DUP' , '2' , 'y')",         // UNIQUE fails
        "replace into r(processname,size,md5) values ( 'Dup' , '3' , 'z')",        // replaces
        "replace into w(processname,size) values ( 'only two' , '3' , 'extra')",   // 3 values for 2 columns
        "replace into missing(a) values ( 'x')",
        "replace into w(nosuch,size,md5) values ( 'x' , '1' , '2')",
        "replace into w(processname,size,md5) values ( 'tail' , '1' , 'x');",      // SQLite's own path
        "replace into w(processname,size,md5) values ( 'a.exe' , '10' , 'ab')",    // cached shape again
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        std::string expectedError;
        const bool expected = direct.run(text, &expectedError);
        EXPECT_EQ(keeper->exec(Widen(text).c_str()), expected);
        if (!expected) {
            const std::string error = Utf8(keeper->lastError());
            EXPECT_NE(error.find(expectedError), std::string::npos) << error << " / " << expectedError;
        }
    }
    keeper.reset();
    Direct stored(dir.file("executor.db"));
    EXPECT_EQ(Dump(stored, "w"), Dump(direct, "w"));
    EXPECT_EQ(Dump(stored, "r"), Dump(direct, "r"));
}

TEST(CachedInsert, FollowsTheSchemaTheConnectionAndTheTransaction) {
    TempDir dir;
    const std::string first = dir.file("first.db");
    Keeper keeper = KeyedKeeper(first);
    ASSERT_NE(keeper, nullptr);
    const wchar_t* insert = L"insert into t(a,b) values ( 'A' , 'B')";
    ASSERT_TRUE(keeper->exec(L"CREATE TABLE t(a TEXT, b TEXT)"));
    ASSERT_TRUE(keeper->exec(insert)) << keeper->lastError();

    // Recreated with its columns the other way round: the values still land by name.
    ASSERT_TRUE(keeper->exec(L"DROP TABLE t; CREATE TABLE t(b TEXT, a TEXT)"));
    ASSERT_TRUE(keeper->exec(insert)) << keeper->lastError();
    int count = 0;
    ASSERT_TRUE(keeper->execScalarInt(L"SELECT count(*) FROM t WHERE a = 'A' AND b = 'B'", &count));
    EXPECT_EQ(count, 1);

    // A rolled-back insert is gone, and no statement holds a lock afterwards.
    ASSERT_TRUE(keeper->exec(L"begin;"));
    ASSERT_TRUE(keeper->exec(insert));
    ASSERT_TRUE(keeper->exec(L"rollback;"));
    ASSERT_TRUE(keeper->execScalarInt(L"SELECT count(*) FROM t", &count));
    EXPECT_EQ(count, 1);
    {
        Direct other(first);
        EXPECT_TRUE(other.run("BEGIN EXCLUSIVE; INSERT INTO t VALUES('x','y'); COMMIT;"));
    }

    // Another file on the same executor: the insert goes there, not to the first.
    const std::string second = dir.file("second.db");
    ASSERT_TRUE(keeper->open(Widen(second).c_str()));
    ASSERT_TRUE(keeper->key(rowkeeper_test::kKey));
    ASSERT_TRUE(keeper->exec(L"CREATE TABLE t(a TEXT, b TEXT)"));
    ASSERT_TRUE(keeper->exec(insert)) << keeper->lastError();
    ASSERT_TRUE(keeper->execScalarInt(L"SELECT count(*) FROM t", &count));
    EXPECT_EQ(count, 1);
    keeper.reset();
    EXPECT_EQ(Direct(first).scalar("SELECT count(*) FROM t"), 2);  // its own row and the other connection's
}

// Hosts call one executor from many threads; the cached statements are
// shared, so each insert must still bind and store its own values.
TEST(CachedInsert, ManyThreadsOnOneExecutorStoreTheirOwnValues) {
    TempDir dir;
    Keeper keeper = KeyedKeeper(dir.file("threads.db"));
    ASSERT_NE(keeper, nullptr);
    ASSERT_TRUE(keeper->exec(L"CREATE TABLE t(a TEXT, b TEXT); CREATE TABLE u(a TEXT, b TEXT, c TEXT)"));
    constexpr int kThreads = 8, kEach = 150;
    std::vector<std::thread> threads;
    std::vector<int> failures(kThreads, 0);
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                const std::wstring marker = std::to_wstring(t) + L"-" + std::to_wstring(i);
                const std::wstring sql = i % 2 ? L"insert into t(a,b) values ( '" + marker + L"' , '" + marker + L"')"
                                               : L"insert into u(a,b,c) values ( '" + marker + L"' , '" + marker +
                                                     L"' , '" + marker + L"')";
                if (!keeper->exec(sql.c_str())) ++failures[static_cast<size_t>(t)];
            }
        });
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(failures, std::vector<int>(kThreads, 0));
    keeper.reset();
    Direct stored(dir.file("threads.db"));
    EXPECT_EQ(stored.scalar("SELECT count(*) FROM t WHERE a = b"), kThreads * kEach / 2);
    EXPECT_EQ(stored.scalar("SELECT count(*) FROM u WHERE a = b AND b = c"), kThreads * kEach / 2);
    EXPECT_EQ(stored.scalar("SELECT count(DISTINCT a) FROM t") + stored.scalar("SELECT count(DISTINCT a) FROM u"),
              kThreads * kEach);
}

}  // namespace
