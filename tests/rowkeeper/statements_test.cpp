// Statements and result sets: what exec, the scalars and query answer, how
// getText fills a buffer, and how the connection behaves when opened, locked
// or released.
#include <chrono>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "row_keeper_fixture.h"
#include "support/test_support.h"

namespace rowkeeper_test {
namespace {

using testsupport::TempDir;
using testsupport::Widen;

class RowKeeperStatements : public testing::Test {
protected:
    void SetUp() override {
        keeper_ = KeyedKeeper(dir_.file("store.db"));
        ASSERT_TRUE(keeper_->exec(L"CREATE TABLE t(n INTEGER, s TEXT); "
                                  L"INSERT INTO t VALUES(5, 'five'); INSERT INTO t VALUES(6, NULL);"))
            << keeper_->lastError();
    }
    Rows query(const wchar_t* sql) { return Rows(keeper_->query(sql)); }

    TempDir dir_;
    Keeper keeper_;
};

TEST_F(RowKeeperStatements, ExecAndScalarsAnswerWhatRan) {
    int count = 0;
    EXPECT_TRUE(keeper_->execScalarInt(L"SELECT count(*) FROM t", &count));
    EXPECT_EQ(count, 2);  // both inserts of the one exec text ran
    int64_t big = 0;
    EXPECT_TRUE(keeper_->execScalarInt64(L"SELECT 1099511627776 + 3", &big));
    EXPECT_EQ(big, 1099511627779LL);

    EXPECT_FALSE(keeper_->execScalarInt(L"SELECT n FROM t WHERE n > 100", &count));
    EXPECT_FALSE(keeper_->exec(L"INSERT INTO missing VALUES(1)"));
    EXPECT_NE(std::wstring(keeper_->lastError()).find(L"no such table"), std::wstring::npos)
        << keeper_->lastError();
    EXPECT_EQ(keeper_->query(L"SELEC n FROM t"), nullptr);
    EXPECT_NE(std::wstring(keeper_->lastError()).find(L"syntax error"), std::wstring::npos);
}

TEST_F(RowKeeperStatements, RowsEndOnceAndReportAnErrorApartFromTheEnd) {
    Rows rows = query(L"SELECT n, s FROM t ORDER BY n");
    ASSERT_NE(rows, nullptr) << keeper_->lastError();
    int n = 0;
    int64_t n64 = 0;
    ASSERT_TRUE(rows->next());
    rows->getInt(0, &n);
    EXPECT_EQ(n, 5);
    EXPECT_FALSE(rows->isNull(1));
    ASSERT_TRUE(rows->next());
    rows->getInt64(0, &n64);
    EXPECT_EQ(n64, 6);
    EXPECT_TRUE(rows->isNull(1));
    EXPECT_FALSE(rows->next());
    EXPECT_FALSE(rows->next());  // a finished statement is not started over
    EXPECT_FALSE(rows->failed());

    // abs() of the smallest integer fails, reached on the second row only.
    // No ORDER BY: sorting would compute every row before handing out the first.
    Rows broken = query(L"SELECT abs(-9223372036854775807 - (n - 5)) FROM t");
    ASSERT_NE(broken, nullptr) << keeper_->lastError();
    EXPECT_TRUE(broken->next());
    EXPECT_FALSE(broken->next());
    EXPECT_TRUE(broken->failed());
}

TEST_F(RowKeeperStatements, RowsOutliveTheirKeeper) {
    Rows rows = query(L"SELECT n FROM t ORDER BY n");
    ASSERT_NE(rows, nullptr) << keeper_->lastError();
    ASSERT_TRUE(rows->next());
    keeper_.reset();  // the connection stays until its last result set goes
    int n = 0;
    ASSERT_TRUE(rows->next());
    rows->getInt(0, &n);
    EXPECT_EQ(n, 6);
    EXPECT_FALSE(rows->next());
    EXPECT_FALSE(rows->failed());
}

// nextRow steps as next does and reads the row it moved to as readRow does:
// to the end once, an error apart from the end, a row it steps onto but
// cannot read as asked, and a keeper gone before the last row (the last
// statement then closes the connection, its lock with it).
TEST_F(RowKeeperStatements, NextRowStepsAsNextAndReadsAsReadRow) {
    const unsigned char how[] = {kColumnInt, kColumnUtf8};
    RowColumnValue got[2];
    auto text = [&] { return std::string(got[1].text, static_cast<size_t>(got[1].length)); };
    for (bool keeperGoes : {false, true}) {
        SCOPED_TRACE(keeperGoes ? "keeper released after the first row" : "keeper kept");
        Rows rows = query(L"SELECT n, s FROM t ORDER BY n");
        ASSERT_NE(rows, nullptr) << keeper_->lastError();
        ASSERT_EQ(rows->nextRow(2, how, got), kRowRead);  // the row the query stepped onto already
        EXPECT_EQ(got[0].number, 5);
        EXPECT_EQ(text(), "five");
        if (keeperGoes) keeper_.reset();
        ASSERT_EQ(rows->nextRow(2, how, got), kRowRead);
        EXPECT_EQ(got[0].number, 6);
        ASSERT_NE(got[1].text, nullptr);
        EXPECT_EQ(got[1].length, 0);  // a null text
        EXPECT_EQ(rows->nextRow(2, how, got), kRowNone);
        EXPECT_EQ(rows->nextRow(2, how, got), kRowNone);  // a finished statement is not started over
        EXPECT_FALSE(rows->failed());
    }
    keeper_ = KeyedKeeper(dir_.file("store.db"));
    Rows rows = query(L"SELECT n, s FROM t ORDER BY n");
    ASSERT_NE(rows, nullptr) << keeper_->lastError();
    ASSERT_EQ(rows->nextRow(3, std::vector<unsigned char>(3, kColumnInt).data(), got), kRowUnread);  // no third column
    ASSERT_EQ(rows->nextRow(2, how, got), kRowRead);  // the row after it
    EXPECT_EQ(got[0].number, 6);

    Rows broken = query(L"SELECT abs(-9223372036854775807 - (n - 5)), s FROM t");
    ASSERT_NE(broken, nullptr) << keeper_->lastError();
    EXPECT_EQ(broken->nextRow(2, how, got), kRowRead);
    EXPECT_EQ(broken->nextRow(2, how, got), kRowNone);
    EXPECT_TRUE(broken->failed());
}

TEST_F(RowKeeperStatements, GetTextHonoursTheCapacityAndReportsTheFullLength) {
    // 8 wide characters on Linux, 9 on Windows, where U+1D11E takes a UTF-16 pair.
    const std::wstring music = L"Gr\u00fc\u00dfe \u20ac\U0001D11E";
    const int units = static_cast<int>(music.size());
    Rows rows = query(L"SELECT 'hello', NULL, '', 'Gr\u00fc\u00dfe \u20ac\U0001D11E'");
    ASSERT_NE(rows, nullptr) << keeper_->lastError();
    wchar_t before[4];
    int length = 4;
    EXPECT_FALSE(rows->getText(0, before, &length));  // no row yet
    ASSERT_TRUE(rows->next());

    struct Case {
        int column, capacity;
        bool result;
        std::wstring written;  // what the buffer holds up to its zero
        int length;            // reported length
    };
    const Case cases[] = {
        {0, 512, true, L"hello", 5}, {0, 6, true, L"hello", 5}, {0, 3, true, L"he", 5},
        {0, 1, true, L"", 5},        {1, 16, true, L"", 0},     {2, 16, true, L"", 0},
        {3, 512, true, music, units}, {3, 7, true, music.substr(0, 6), units},
        {4, 16, false, L"", 0},      {-1, 16, false, L"", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("column " + std::to_string(c.column) + ", capacity " +
                     std::to_string(c.capacity));
        wchar_t buffer[600];
        std::wmemset(buffer, L'#', 600);
        int inOut = c.capacity;
        EXPECT_EQ(rows->getText(c.column, buffer, &inOut), c.result);
        EXPECT_EQ(inOut, c.length);
        EXPECT_EQ(std::wstring(buffer), c.written);
        EXPECT_EQ(buffer[c.capacity], L'#') << "wrote past the capacity";
    }

    wchar_t untouched[2] = {L'#', L'#'};
    int none = 0;  // capacity 0: only the length comes back
    EXPECT_TRUE(rows->getText(0, untouched, &none));
    EXPECT_EQ(none, 5);
    EXPECT_EQ(untouched[0], L'#');
}

TEST_F(RowKeeperStatements, GetUtf8HandsOutTheStoredBytes) {
    Rows rows = query(L"SELECT 'hello', NULL, '', CAST(x'61ff0062' AS TEXT), 42, 'Gr\u00fc\u00dfe'");
    ASSERT_NE(rows, nullptr) << keeper_->lastError();
    const char* text = "untouched";
    int length = -1;
    EXPECT_FALSE(rows->getUtf8(0, &text, &length));  // no row yet
    EXPECT_EQ(length, 0);
    ASSERT_TRUE(rows->next());

    struct Case {
        int column;
        bool result;
        std::string bytes;
    };
    const Case cases[] = {
        {0, true, "hello"},
        {1, true, ""},  // null
        {2, true, ""},
        {3, true, std::string("a\xff\0b", 4)},  // as stored: invalid bytes and the zero too
        {4, true, "42"},
        {5, true, "Gr\xc3\xbc\xc3\x9f" "e"},
        {6, false, ""},
        {-1, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("column " + std::to_string(c.column));
        text = "untouched";
        length = -1;
        EXPECT_EQ(rows->getUtf8(c.column, &text, &length), c.result);
        ASSERT_EQ(length, static_cast<int>(c.bytes.size()));
        if (c.result) {
            ASSERT_NE(text, nullptr);
            EXPECT_EQ(std::string(text, static_cast<size_t>(length)), c.bytes);
        }
    }
    // A column's bytes stay where they are while the row's other columns are read.
    ASSERT_TRUE(rows->getUtf8(0, &text, &length));
    const char* other = nullptr;
    int otherLength = 0;
    ASSERT_TRUE(rows->getUtf8(5, &other, &otherLength));
    int number = 0;
    rows->getInt(4, &number);
    EXPECT_EQ(std::string(text, static_cast<size_t>(length)), "hello");

    EXPECT_FALSE(rows->next());
    EXPECT_FALSE(rows->getUtf8(0, &text, &length));  // past the last row
}

// The whole-row read gives for each column what the column's own call gives
// (the row set's base reads column by column), whatever the stored type.
TEST_F(RowKeeperStatements, ReadRowGivesWhatEachColumnCallGives) {
    const wchar_t* const select =
        L"SELECT 'hello', NULL, '', CAST(x'61ff0062' AS TEXT), 42, 'Gr\u00fc\u00dfe', "
        L"9223372036854775807, -9223372036854775808, 4294967297, '17', 3.9, x'00ff'";
    const int columns = 12;
    for (unsigned char how : {kColumnSkip, kColumnInt, kColumnInt64, kColumnUtf8}) {
        SCOPED_TRACE("read as " + std::to_string(how));
        Rows whole = query(select), alone = query(select);
        ASSERT_NE(whole, nullptr) << keeper_->lastError();
        ASSERT_NE(alone, nullptr) << keeper_->lastError();
        const std::vector<unsigned char> hows(columns, how);
        std::vector<RowColumnValue> got(columns), expected(columns);
        EXPECT_FALSE(whole->readRow(columns, hows.data(), got.data()));  // no row yet
        ASSERT_TRUE(whole->next());
        ASSERT_TRUE(alone->next());
        ASSERT_TRUE(whole->readRow(columns, hows.data(), got.data()));
        ASSERT_TRUE(alone->IRowSet::readRow(columns, hows.data(), expected.data()));
        for (int c = 0; c < columns; ++c) {
            SCOPED_TRACE("column " + std::to_string(c));
            EXPECT_EQ(got[c].number, expected[c].number);
            ASSERT_EQ(got[c].length, expected[c].length);
            ASSERT_EQ(got[c].text == nullptr, expected[c].text == nullptr);
            if (got[c].text) {
                EXPECT_EQ(std::string(got[c].text, static_cast<size_t>(got[c].length)),
                          std::string(expected[c].text, static_cast<size_t>(expected[c].length)));
            }
        }
        EXPECT_FALSE(whole->readRow(columns + 1, std::vector<unsigned char>(columns + 1, how).data(), got.data()));
        EXPECT_FALSE(whole->next());
        EXPECT_FALSE(whole->readRow(columns, hows.data(), got.data()));  // past the last row
    }
}

TEST_F(RowKeeperStatements, ReleaseRollsBackAnOpenTransaction) {
    ASSERT_TRUE(keeper_->exec(L"begin;"));
    ASSERT_TRUE(keeper_->exec(L"INSERT INTO t VALUES(7, 'seven')"));
    keeper_.reset();
    Keeper reopened = KeyedKeeper(dir_.file("store.db"));
    int count = 0;
    EXPECT_TRUE(reopened->execScalarInt(L"SELECT count(*) FROM t", &count));
    EXPECT_EQ(count, 2);
}

TEST_F(RowKeeperStatements, LockedDatabaseFailsAfterTheBusyTimeout) {
    testsupport::ScopedEnv timeout("ROWKEEPER_BUSY_TIMEOUT_MS", "300");
    keeper_ = KeyedKeeper(dir_.file("store.db"));  // takes the setting at open
    testsupport::CipherDb holder(dir_.file("store.db"));
    ASSERT_TRUE(holder.run("BEGIN EXCLUSIVE; INSERT INTO t VALUES(8, 'eight');"));

    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(keeper_->exec(L"INSERT INTO t VALUES(9, 'nine')"));
    EXPECT_NE(std::wstring(keeper_->lastError()).find(L"locked"), std::wstring::npos)
        << keeper_->lastError();
    EXPECT_EQ(keeper_->query(L"SELECT n FROM t"), nullptr);  // a read cannot start either
    // Two waits of the configured 300 ms at the least (a busy machine only
    // makes them longer; how much longer is not this test's to say).
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));

    ASSERT_TRUE(holder.run("ROLLBACK"));
    EXPECT_TRUE(keeper_->exec(L"INSERT INTO t VALUES(9, 'nine')")) << keeper_->lastError();
}

// "begin;" takes the write lock at once. When it cannot, the transaction
// writes nothing: every write fails until "commit;", which answers false.
// A commit that fails is rolled back, so that its false means nothing stored.
TEST_F(RowKeeperStatements, ATransactionGetsTheStoreOrWritesNothing) {
    testsupport::ScopedEnv timeout("ROWKEEPER_BUSY_TIMEOUT_MS", "100");
    keeper_ = KeyedKeeper(dir_.file("store.db"));  // takes the setting at open
    auto count = [&] {
        int n = -1;
        EXPECT_TRUE(keeper_->execScalarInt(L"SELECT count(*) FROM t", &n)) << keeper_->lastError();
        return n;
    };
    {
        testsupport::CipherDb writer(dir_.file("store.db"));
        ASSERT_TRUE(writer.run("BEGIN IMMEDIATE"));
        EXPECT_FALSE(keeper_->exec(L"begin;"));
        EXPECT_NE(std::wstring(keeper_->lastError()).find(L"could not begin (database is locked)"), std::wstring::npos)
            << keeper_->lastError();
        ASSERT_TRUE(writer.run("COMMIT"));
    }
    // The lock is free again, and still nothing of this transaction is written.
    EXPECT_FALSE(keeper_->exec(L"INSERT INTO t VALUES(7, 'seven')"));
    EXPECT_NE(std::wstring(keeper_->lastError()).find(L"not run"), std::wstring::npos) << keeper_->lastError();
    EXPECT_EQ(count(), 2);  // reads go on
    EXPECT_FALSE(keeper_->exec(L"commit;"));
    EXPECT_TRUE(keeper_->exec(L"INSERT INTO t VALUES(7, 'seven')")) << keeper_->lastError();
    EXPECT_EQ(count(), 3);

    {
        testsupport::CipherDb reader(dir_.file("store.db"));
        ASSERT_TRUE(reader.run("BEGIN"));
        ASSERT_EQ(reader.scalar("SELECT count(*) FROM t"), 3);  // holds its read lock
        ASSERT_TRUE(keeper_->exec(L"begin;")) << keeper_->lastError();
        ASSERT_TRUE(keeper_->exec(L"INSERT INTO t VALUES(8, 'eight')"));
        EXPECT_FALSE(keeper_->exec(L"commit;"));  // the reader keeps it from being written
        EXPECT_NE(std::wstring(keeper_->lastError()).find(L"rolled back"), std::wstring::npos) << keeper_->lastError();
        ASSERT_TRUE(reader.run("COMMIT"));
    }
    EXPECT_EQ(count(), 3);
    ASSERT_TRUE(keeper_->exec(L"begin;")) << keeper_->lastError();  // no transaction was left open
    ASSERT_TRUE(keeper_->exec(L"INSERT INTO t VALUES(8, 'eight')"));
    EXPECT_TRUE(keeper_->exec(L"commit;")) << keeper_->lastError();
    EXPECT_EQ(count(), 4);
}

// A write that makes SQLite roll the whole transaction back (here a trigger's
// RAISE(ROLLBACK); a full disk or an I/O error does the same) leaves the
// transaction the host's until its commit: a "begin;" before that commit is
// refused, every write of it too, and the commit answers false with nothing
// of the batch stored, before or after the second begin.
TEST_F(RowKeeperStatements, ABeginAfterSQLiteRolledBackCannotRescueTheBatch) {
    ASSERT_TRUE(keeper_->exec(L"CREATE TRIGGER refuse_13 BEFORE INSERT ON t WHEN NEW.n = 13 "
                              L"BEGIN SELECT RAISE(ROLLBACK, 'thirteen refused'); END;"))
        << keeper_->lastError();
    auto count = [&] {
        int n = -1;
        EXPECT_TRUE(keeper_->execScalarInt(L"SELECT count(*) FROM t", &n)) << keeper_->lastError();
        return n;
    };
    ASSERT_TRUE(keeper_->exec(L"begin;")) << keeper_->lastError();
    ASSERT_TRUE(keeper_->exec(L"INSERT INTO t VALUES(7, 'seven')")) << keeper_->lastError();
    EXPECT_FALSE(keeper_->exec(L"INSERT INTO t VALUES(13, 'thirteen')"));
    EXPECT_NE(std::wstring(keeper_->lastError()).find(L"rolled the whole transaction back"), std::wstring::npos)
        << keeper_->lastError();

    EXPECT_FALSE(keeper_->exec(L"begin;"));
    EXPECT_NE(std::wstring(keeper_->lastError()).find(L"rolled back by SQLite"), std::wstring::npos)
        << keeper_->lastError();
    EXPECT_FALSE(keeper_->exec(L"INSERT INTO t VALUES(8, 'eight')"));
    EXPECT_NE(std::wstring(keeper_->lastError()).find(L"not run"), std::wstring::npos) << keeper_->lastError();
    EXPECT_FALSE(keeper_->exec(L"commit;"));
    EXPECT_NE(std::wstring(keeper_->lastError()).find(L"none of its writes was stored"), std::wstring::npos)
        << keeper_->lastError();
    EXPECT_EQ(count(), 2);

    // The commit ended it: the next transaction stores as usual.
    ASSERT_TRUE(keeper_->exec(L"begin;")) << keeper_->lastError();
    ASSERT_TRUE(keeper_->exec(L"INSERT INTO t VALUES(8, 'eight')")) << keeper_->lastError();
    EXPECT_TRUE(keeper_->exec(L"commit;")) << keeper_->lastError();
    EXPECT_EQ(count(), 3);
}

TEST(RowKeeperOpen, RefusesPathsThatCannotBeADatabaseFile) {
    TempDir dir;
    const std::string paths[] = {dir.path(), dir.file("missing/store.db"), ""};
    for (const std::string& path : paths) {
        SCOPED_TRACE("path '" + path + "'");
        Keeper keeper = NewKeeper();
        EXPECT_FALSE(keeper->open(Widen(path).c_str()));
        EXPECT_FALSE(std::wstring(keeper->lastError()).empty());
        EXPECT_FALSE(keeper->exec(L"CREATE TABLE t(n)"));  // nothing is open
    }
}

TEST(RowKeeperOpen, PageCacheFollowsTheSetting) {
    TempDir dir;
    int sqliteDefault = 0;
    {
        testsupport::CipherDb plain(dir.file("default.db"), nullptr, testsupport::CipherDb::Open::kCreate);
        sqliteDefault = plain.scalar("PRAGMA cache_size");
    }
    struct Case {
        const char* setting;
        int cacheSize;
    };
    const Case cases[] = {{nullptr, -65536}, {"1024", -1024}, {"0", sqliteDefault}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting ? c.setting : "unset");
        testsupport::ScopedEnv cache("ROWKEEPER_CACHE_KIB", c.setting);
        Keeper keeper = KeyedKeeper(dir.file("store.db"));
        int cacheSize = 0;
        EXPECT_TRUE(keeper->execScalarInt(L"PRAGMA cache_size", &cacheSize));
        EXPECT_EQ(cacheSize, c.cacheSize);
    }
}

}  // namespace
}  // namespace rowkeeper_test
