// The executor answers page and count statements from positions it
// remembers (page_positions.h). Every answer must be SQLite's at that moment:
// here each one is compared with the same statement made unrecognisable by a
// trailing blank, which SQLite then runs itself on the same connection, while
// the table changes through the same executor, another executor object on the
// same file and a plain SQLite connection.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "row_keeper_fixture.h"
#include "support/test_support.h"

namespace {

using rowkeeper_test::Keeper;
using rowkeeper_test::Rows;
using testsupport::Widen;

const char kCreate[] =
    "CREATE TABLE IF NOT EXISTS [whiteprocess_table] (id INTEGER PRIMARY KEY, processname TEXT COLLATE NOCASE NOT "
    "NULL, Size BIGINT, Md5 TEXT, UNIQUE(processname,Size,Md5))";

std::string Narrow(const std::wstring& wide) {
    std::string out;
    for (wchar_t c : wide) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    return out;
}

// Every row of a result set, every column as text, or why there is none.
std::string Dump(IRowKeeper* keeper, const std::string& sql) {
    Rows rows(keeper->query(Widen(sql).c_str()));
    if (!rows) return "(failed: " + Narrow(keeper->lastError()) + ")";
    std::string out;
    while (rows->next()) {
        for (int column = 0;; ++column) {
            int length = 0;
            if (!rows->getText(column, nullptr, &length)) break;
            std::wstring text(static_cast<size_t>(length) + 1, L'\0');
            int capacity = length + 1;
            rows->getText(column, &text[0], &capacity);
            out += Narrow(text.c_str()) + "|";
        }
        out += "\n";
    }
    if (rows->failed()) out += "(stopped on an error)";
    return out;
}

std::string Count(IRowKeeper* keeper, const std::string& sql) {
    int64_t value = -1;
    if (!keeper->execScalarInt64(Widen(sql).c_str(), &value)) return "(failed: " + Narrow(keeper->lastError()) + ")";
    return std::to_string(value);
}

class Random {
public:
    uint32_t next(uint32_t n) {
        state_ = state_ * 1664525u + 1013904223u;
        return (state_ >> 8) % n;
    }

private:
    uint32_t state_ = 12345;
};

std::string Page(const char* table, int64_t limit, int64_t offset) {
    return std::string("select * from ") + table + " order by id asc limit " + std::to_string(limit) + " offset " +
           std::to_string(offset);
}

std::string Insert(const std::string& name, uint32_t size) {
    return "insert into whiteprocess_table(processname,size,md5) values ('" + name + "', " + std::to_string(size) +
           ", 'm')";
}

// Checks the page and the count of table through keeper against SQLite's own answers.
void ExpectSqlitesAnswers(IRowKeeper* keeper, const char* table, int64_t limit, int64_t offset) {
    const std::string page = Page(table, limit, offset);
    EXPECT_EQ(Dump(keeper, page), Dump(keeper, page + " ")) << page;
    const std::string count = std::string("select count(*) from ") + table + " order by id asc";
    EXPECT_EQ(Count(keeper, count), Count(keeper, count + " ")) << count;
}

class PagePositions : public ::testing::Test {
protected:
    void SetUp() override {
        path = dir.file("pages.db");
        a = rowkeeper_test::KeyedKeeper(path);
        ASSERT_NE(a, nullptr);
        ASSERT_TRUE(a->exec(Widen(kCreate).c_str())) << a->lastError();
        std::string fill = "begin;";
        for (int i = 0; i < 3000; ++i) fill += Insert("p" + std::to_string(i), static_cast<uint32_t>(i)) + ";";
        ASSERT_TRUE(a->exec(Widen(fill + "commit;").c_str())) << a->lastError();
    }

    testsupport::TempDir dir;
    std::string path;
    Keeper a;
};

// Random pages and counts between writes from three sides: rows added,
// deleted, given other ids (which reorders them), in and out of a transaction,
// taken back by a rollback or by a rollback to a savepoint.
TEST_F(PagePositions, EveryPageAndCountIsSqlitesAnswerWhileOthersWrite) {
    Keeper b = rowkeeper_test::KeyedKeeper(path);
    ASSERT_NE(b, nullptr);
    testsupport::CipherDb c(path);
    Random random;
    const int64_t limits[] = {1, 7, 100, 2000, 0, -1};
    bool inTransaction = false;
    for (int step = 0; step < 400; ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        const int64_t limit = limits[random.next(6)];
        const int64_t offset = random.next(10) == 0 ? -5 : static_cast<int64_t>(random.next(3300));
        ExpectSqlitesAnswers(a.get(), "whiteprocess_table", limit, offset);
        if (random.next(3) == 0) ExpectSqlitesAnswers(b.get(), "whiteprocess_table", limit, offset);
        const uint32_t id = 1 + random.next(3500);
        const std::string name = "n" + std::to_string(step);
        switch (random.next(12)) {
        case 0:
            EXPECT_TRUE(a->exec(Widen(Insert(name, id)).c_str())) << a->lastError();
            break;
        case 1:
            EXPECT_TRUE(a->exec(Widen("delete from whiteprocess_table where id = " + std::to_string(id)).c_str()));
            break;
        case 2:
            if (!inTransaction) {
                EXPECT_TRUE(b->exec(Widen(Insert(name, id)).c_str())) << b->lastError();
            }
            break;
        case 3:
            if (!inTransaction) {
                EXPECT_TRUE(c.run(("delete from whiteprocess_table where id % 97 = " + std::to_string(id % 97)).c_str()));
            }
            break;
        case 4:  // moves a row: same count, other order
            if (!inTransaction) {
                EXPECT_TRUE(c.run(("update whiteprocess_table set id = id + 5000 where id = " + std::to_string(id))
                                      .c_str()));
            }
            break;
        case 5:
            if (!inTransaction) {
                EXPECT_TRUE(c.run(Insert(name, id).c_str()));
            }
            break;
        case 6:
            EXPECT_TRUE(a->exec(inTransaction ? (random.next(2) ? L"commit;" : L"rollback;") : L"begin;"));
            inTransaction = !inTransaction;
            break;
        case 7:  // changes taken back without a rollback of the transaction
            EXPECT_TRUE(a->exec(L"savepoint s"));
            EXPECT_TRUE(a->exec(Widen(Insert(name, id)).c_str())) << a->lastError();
            ExpectSqlitesAnswers(a.get(), "whiteprocess_table", limit, offset);
            EXPECT_TRUE(a->exec(L"rollback to s"));
            EXPECT_TRUE(a->exec(L"release s"));
            break;
        default:  // several reads of an unchanged table in a row
            break;
        }
    }
    if (inTransaction) {
        EXPECT_TRUE(a->exec(L"commit;"));
    }
    // A walk in pages after all of that, through both executor objects.
    for (int64_t offset = 0; offset < 3400; offset += 100) {
        ExpectSqlitesAnswers(a.get(), "whiteprocess_table", 100, offset);
        ExpectSqlitesAnswers(b.get(), "whiteprocess_table", 100, offset);
    }
}

// Changes of the schema: a column added (select * gives more columns), the
// table dropped and made anew, a temp table that shadows it, a table whose
// id is no unique key.
TEST_F(PagePositions, SchemaChangesAndOtherTablesGetSqlitesAnswers) {
    const char* const changes[] = {
        "",
        "ALTER TABLE whiteprocess_table ADD COLUMN extra TEXT DEFAULT 'x'",
        "CREATE TEMP TABLE whiteprocess_table(id INTEGER PRIMARY KEY, v TEXT); "
        "INSERT INTO temp.whiteprocess_table(v) VALUES ('t1'), ('t2')",
        "DROP TABLE temp.whiteprocess_table",
        "DROP TABLE whiteprocess_table; CREATE TABLE whiteprocess_table(id INTEGER PRIMARY KEY, v TEXT); "
        "INSERT INTO whiteprocess_table(v) SELECT 'v' FROM (SELECT 1 UNION SELECT 2 UNION SELECT 3)",
        "begin; DROP TABLE whiteprocess_table; CREATE TABLE whiteprocess_table(id INTEGER, v TEXT); "
        "INSERT INTO whiteprocess_table VALUES (40, 'a'), (40, 'b'), (NULL, 'c'), (41, 'd'); rollback;",
        "DROP TABLE whiteprocess_table; CREATE TABLE whiteprocess_table(id INTEGER, v TEXT)",
        "INSERT INTO whiteprocess_table VALUES (40, 'a'), (40, 'b'), (NULL, 'c'), (41, 'd'), (39, 'e')",
        "DROP TABLE whiteprocess_table",
    };
    for (const char* change : changes) {
        SCOPED_TRACE(change);
        if (*change) {
            EXPECT_TRUE(a->exec(Widen(change).c_str())) << a->lastError();
        }
        for (int64_t offset : {0, 32, 33, 64, 1000, 2999, 3000, 5000})
            for (int64_t limit : {1, 100, -1}) ExpectSqlitesAnswers(a.get(), "whiteprocess_table", limit, offset);
    }
    for (const char* table : {"missing_table", "sqlite_master"})
        ExpectSqlitesAnswers(a.get(), table, 10, 40);
}

}  // namespace
