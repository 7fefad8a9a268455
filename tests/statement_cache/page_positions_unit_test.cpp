// The remembered positions on their own, on a connection of the test's: the
// statements they recognise, and that they really answer (a positions object
// that never answered would leave the executor-level comparison with SQLite
// comparing SQLite with itself).
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "page_positions.h"

namespace {

using rowkeeper::PagePositions;
using rowkeeper::PageStatement;

TEST(PageStatementParser, RecognisesExactlyTheStoresTexts) {
    struct Case {
        const char* sql;
        bool page;
        const char* table;
        int64_t limit, offset;
    };
    // The match is exact in letter case, blanks and ending. The digit limit keeps accepted numbers
    // within int64_t: 18 nines fit, while 19 nines exceed its maximum of 9223372036854775807. A
    // single minus sign is allowed, a plus sign or a second minus is not.
    const Case cases[] = {
        {"select * from script_table order by id asc limit 100 offset 3200", true, "script_table", 100, 3200},
        {"select * from t order by id asc limit -1 offset -5", true, "t", -1, -5},
        {"select * from t order by id asc limit 0 offset 0", true, "t", 0, 0},
        {"select * from t order by id asc limit 999999999999999999 offset 1", true, "t", 999999999999999999, 1},
        {"select * from t order by id asc limit 9999999999999999999 offset 1", false, "", 0, 0},  // past 18 digits
        {"select * from t order by id asc limit 100 offset 3200 ", false, "", 0, 0},              // trailing blank
        {"select * from t order by id asc limit 100 offset 3200;", false, "", 0, 0},
        {"SELECT * from t order by id asc limit 100 offset 3200", false, "", 0, 0},
        {"select * from t order by id desc limit 100 offset 3200", false, "", 0, 0},
        {"select * from  t order by id asc limit 100 offset 3200", false, "", 0, 0},
        {"select * from t order by id asc limit 1e3 offset 3200", false, "", 0, 0},
        {"select * from t order by id asc limit +5 offset 3200", false, "", 0, 0},
        {"select * from t order by id asc limit 5 offset --1", false, "", 0, 0},
        {"select * from [t] order by id asc limit 5 offset 40", false, "", 0, 0},
        {"select * from t where 1 order by id asc limit 5 offset 40", false, "", 0, 0},
        {"select * from t order by id asc limit 5", false, "", 0, 0},
        {"", false, "", 0, 0},
    };
    for (const Case& c : cases) {
        PageStatement statement;
        ASSERT_EQ(rowkeeper::ParsePageStatement(c.sql, &statement), c.page) << c.sql;
        // For a refused text the table, limit and offset in the case are only fillers, and nothing
        // is expected of the statement.
        if (!c.page) continue;
        EXPECT_EQ(statement.table, c.table) << c.sql;
        EXPECT_EQ(statement.limit, c.limit) << c.sql;
        EXPECT_EQ(statement.offset, c.offset) << c.sql;
    }
    struct CountCase {
        const char* sql;
        const char* table;  // null: not a count statement
    };
    // The last text has no table name. Its start "select count(*) from " (21 characters) and its
    // end " order by id asc" (16) share one blank, since the whole is 36 characters long. A parser
    // that checked both ends without checking the length would accept it.
    const CountCase counts[] = {
        {"select count(*) from driver_table order by id asc", "driver_table"},
        {"select count(*) from driver_table", nullptr},
        {"select count(*) from driver_table order by id asc ", nullptr},
        {"select count(id) from driver_table order by id asc", nullptr},
        {"select count(*) from order by id asc", nullptr},
    };
    for (const CountCase& c : counts) {
        std::string table;
        ASSERT_EQ(rowkeeper::ParseCountStatement(c.sql, &table), c.table != nullptr) << c.sql;
        if (c.table) {
            EXPECT_EQ(table, c.table) << c.sql;
        }
    }
}

// Owns a private in-memory database that starts empty and lasts as long as the object, so a test's
// tables vanish with it.
class Connection {
public:
    Connection() { EXPECT_EQ(sqlite3_open(":memory:", &db_), SQLITE_OK); }
    ~Connection() { sqlite3_close(db_); }
    sqlite3* get() const { return db_; }
    void exec(const std::string& sql) const {
        // A failure here ends only this helper: it is recorded, and the calling test goes on.
        ASSERT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db_);
    }
    // SQLite's own answer: every row, its id and name.
    std::string rows(const std::string& sql) const {
        // Prints columns 0 and 1 in the same form as Rows() below, for example "4 p1", so that the
        // two strings compare directly. Column 1 must not be NULL, because its pointer is appended
        // as a C string.
        sqlite3_stmt* statement = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr), SQLITE_OK);
        std::string out;
        while (sqlite3_step(statement) == SQLITE_ROW)
            out += std::to_string(sqlite3_column_int64(statement, 0)) + " " +
                   reinterpret_cast<const char*>(sqlite3_column_text(statement, 1)) + "\n";
        // sqlite3_close refuses to close a connection that still has unfinalized statements, so
        // this must come before the destructor runs.
        sqlite3_finalize(statement);
        return out;
    }

private:
    sqlite3* db_ = nullptr;
};

// The rows of a result set the positions answered with.
std::string Rows(IRowSet* rows) {
    // Reads the set to its end and releases it, so the caller must not touch the pointer
    // afterwards.
    std::string out;
    while (rows->next()) {
        int64_t id = 0;
        rows->getInt64(0, &id);
        wchar_t name[64];
        // Goes in as the capacity of the buffer and comes back as the length of the text, so it is
        // set anew for each row. The longest name stored, p2999, fits easily.
        int length = 64;
        rows->getText(1, name, &length);
        out += std::to_string(id) + " " + std::string(name, name + length) + "\n";
    }
    rows->release();
    return out;
}

TEST(PagePositions, AnswerPagesAndCountsOfAnUnchangedTableAsSqliteDoes) {
    Connection c;
    c.exec("create table whiteprocess_table (id INTEGER PRIMARY KEY, processname TEXT, size BIGINT, md5 TEXT)");
    std::string fill = "begin;";
    // Ids with gaps, so that a position is not simply its id.
    for (int i = 0; i < 3000; ++i) fill += "insert into whiteprocess_table values (" + std::to_string(i * 3 + 1) +
                                           ", 'p" + std::to_string(i) + "', 1, 'm');";
    c.exec(fill + "commit;");

    // Declared after the connection and therefore destroyed before it, while the attached handle
    // is still open.
    PagePositions positions;
    positions.attach(c.get());
    struct Page {
        int64_t limit, offset;
    };
    // With 3000 rows these cover the lowest offset answered (32), a page ending exactly at the
    // last row (2900 + 100), one running past it (1500 + 2000), no limit at all (-1, giving 10
    // rows), and offsets at and beyond the end, which must give an empty set and not a null
    // pointer.
    const Page pages[] = {{100, 32}, {100, 2900}, {7, 1000}, {2000, 1500}, {-1, 2990}, {100, 3000}, {100, 5000}};
    int answered = 0;
    for (int round = 0; round < 2; ++round) {
        for (const Page& p : pages) {
            const std::string sql = "select * from whiteprocess_table order by id asc limit " +
                                    std::to_string(p.limit) + " offset " + std::to_string(p.offset);
            IRowSet* rows = positions.page(c.get(), sql);
            // Null means the positions declined. That is not a failure at this point, but the
            // total checked after the loops must be 14, so one declined page fails the test.
            if (!rows) continue;
            ++answered;
            EXPECT_EQ(Rows(rows), c.rows(sql)) << sql;
        }
        // Removes the ids 1 to 97, which are 33 rows, and so shifts all later positions. Offset 32
        // pointed at id 97 in the first round and must point at id 196 in the second; a position
        // kept from before the delete would give wrong rows.
        if (round == 0) c.exec("delete from whiteprocess_table where id < 100");  // the table changes
    }
    EXPECT_EQ(answered, 2 * static_cast<int>(sizeof pages / sizeof pages[0]));

    int64_t count = -1;
    ASSERT_TRUE(positions.count(c.get(), "select count(*) from whiteprocess_table order by id asc", &count));
    EXPECT_EQ(count, 3000 - 33);

    // What the positions do not answer: offsets below one stride, and tables
    // without an INTEGER PRIMARY KEY named id.
    EXPECT_EQ(positions.page(c.get(), "select * from whiteprocess_table order by id asc limit 10 offset 31"), nullptr);
    c.exec("create table other (name TEXT, id TEXT)");
    c.exec("insert into other values ('a', 'x')");
    // Offset 40 is high enough to be answered, so the refusal must come from the table, whose id
    // is a TEXT column.
    EXPECT_EQ(positions.page(c.get(), "select * from other order by id asc limit 10 offset 40"), nullptr);
    EXPECT_FALSE(positions.count(c.get(), "select count(*) from other order by id asc", &count));
    positions.forget();
}

}  // namespace
