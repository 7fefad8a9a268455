// Which texts the executor may run as a prepared statement with bound
// literals, and what it binds: anything it is unsure of must be refused, so
// that SQLite runs the text itself.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "literal_insert.h"

namespace {

using rowkeeper::LiteralInsert;
using rowkeeper::SplitLiteralInsert;

// An accepted text gives two results: shape, the text with each literal replaced by ? and every
// other character kept, and values, the literals in order without their outer quotes. So '''' is
// an opening quote, a doubled quote and a closing quote, and yields the single character '.
TEST(SplitLiteralInsert, TakesInsertsOfQuotedLiteralsOnly) {
    struct Case {
        const char* sql;
        const char* shape;  // null: refused
        std::vector<std::string> values;
    };
    // Many refused texts are one step from an accepted one: a closing semicolon, a trailing blank,
    // a capitalised keyword, a missing column list. In 'x'' ) the two quotes after x form a pair,
    // so the literal never closes; 'x''') has one quote more, closes, and yields x'.
    const Case cases[] = {
        {"replace into whiteprocess_table(processname,size,md5) values ( 'a.exe' , '10' , 'ab')",
         "replace into whiteprocess_table(processname,size,md5) values ( ? , ? , ?)", {"a.exe", "10", "ab"}},
        {"insert into t(a) values ('x')", "insert into t(a) values (?)", {"x"}},
        // Doubled quotes stand for one; '?', ',' and ')' inside a literal are text.
        {"replace into t(a,b) values ( 'O''Brien' , '''')", "replace into t(a,b) values ( ? , ?)", {"O'Brien", "'"}},
        {"replace into t(a,b) values ( 'x?, y)' , '')", "replace into t(a,b) values ( ? , ?)", {"x?, y)", ""}},
        {"replace into t(a) values ( '\xC3\xA9\xE4\xB8\xAD')", "replace into t(a) values ( ?)", {"\xC3\xA9\xE4\xB8\xAD"}},
        // Anything else goes to SQLite whole.
        {"replace into t(a) values ( 'x');", nullptr, {}},
        {"replace into t(a) values ( 'x') ", nullptr, {}},
        {"replace into t(a) values ( 'x'); delete from t", nullptr, {}},
        {"replace into t(a) values ( 'x' ), ('y')", nullptr, {}},
        {"replace into t(a) values ( 5 )", nullptr, {}},
        {"replace into t(a) values ( 'x' || 'y')", nullptr, {}},
        {"replace into t(a) values ( 'x' , )", nullptr, {}},
        {"replace into t(a) values ( 'unterminated)", nullptr, {}},
        {"replace into t(a) values ( 'x''')", "replace into t(a) values ( ?)", {"x'"}},
        {"replace into t(a) values ( 'x'' )", nullptr, {}},
        {"replace into t(a) values ()", nullptr, {}},
        {"replace into t values ( 'x')", nullptr, {}},
        {"replace into [t](a) values ( 'x')", nullptr, {}},
        {"replace into t(a) select 'x'", nullptr, {}},
        {"REPLACE INTO t(a) values ( 'x')", nullptr, {}},
        {"delete from t where a = 'x'", nullptr, {}},
        {"begin;", nullptr, {}},
        {"", nullptr, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sql);
        LiteralInsert split;
        const bool taken = SplitLiteralInsert(c.sql, &split);
        // Has to be fatal: a text taken against expectation would otherwise reach the comparison
        // below with a null shape.
        ASSERT_EQ(taken, c.shape != nullptr);
        if (!taken) continue;
        EXPECT_EQ(split.shape, c.shape);
        EXPECT_EQ(split.values, c.values);
    }
}

// The same object is filled twice, with three values and then one. Appending without clearing
// would leave 1, 2, 3, only; overwriting without shrinking would leave only, 2, 3. Either way
// there would be more values than the single ? in the shape.
TEST(SplitLiteralInsert, ReusedSplitHoldsOnlyTheLatestValues) {
    LiteralInsert split;
    ASSERT_TRUE(SplitLiteralInsert("insert into t(a,b,c) values ('1','2','3')", &split));
    ASSERT_TRUE(SplitLiteralInsert("insert into t(a) values ('only')", &split));
    EXPECT_EQ(split.shape, "insert into t(a) values (?)");
    EXPECT_EQ(split.values, std::vector<std::string>{"only"});
}

}  // namespace
