// A replace of the store's shape runs inside a transaction as an insert first
// (insert_first.h). Nothing of that may show: every sequence of texts must
// leave exactly the rows, ids, values and storage types SQLite's own REPLACE
// leaves on a second store, and every text must answer as SQLite answers.
#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "replace_twin.h"
#include "row_keeper_fixture.h"
#include "support/test_support.h"

namespace {

using replace_twin::ReplaceText;
using replace_twin::Twin;
using testsupport::StudyTable;

// Values that collide in the ways the schema's rules tell apart: letter case
// (case-blind names against exact addresses), numbers given as text that the
// integer columns turn into the same or another integer, quotes, comment
// markers, empty texts, a number past 64 bits, bytes beyond ASCII.
const std::vector<std::string> kValues = {
    "a.exe", "A.EXE", "a.Exe", "O'Brien's ''tool''", "x -- y", "/* c */ z", "7", "007", " 7 ", "-0", "",
    "1.5", "1e3", "9223372036854775808", "\xC3\xA9t\xC3\xA9", "'); drop table script_table; --",
};

class Sequence {
public:
    explicit Sequence(uint32_t seed) : state_(seed) {}
    // The next values for shape: fresh ones, an exact repeat of the last,
    // the last with one column changed, or with one column's letters flipped.
    std::vector<std::string> next(const testsupport::StudyTable& shape) {
        const size_t n = shape.columns.size();
        switch (last_.size() == n ? pick(4) : 0) {
        case 0:
            last_.clear();
            for (size_t i = 0; i < n; ++i) last_.push_back(kValues[pick(kValues.size())]);
            break;
        case 1:
            break;
        case 2:
            last_[pick(n)] = kValues[pick(kValues.size())];
            break;
        default:
            for (char& c : last_[pick(n)]) c = std::islower(static_cast<unsigned char>(c)) ? std::toupper(c) : std::tolower(c);
        }
        return last_;
    }
    void forget() { last_.clear(); }

private:
    size_t pick(size_t n) {
        state_ = state_ * 1664525u + 1013904223u;
        return (state_ >> 8) % n;
    }
    uint32_t state_;
    std::vector<std::string> last_;
};

#define EXPECT_ALIKE(twin, text)                   \
    do {                                           \
        EXPECT_EQ((twin).run(text), "") << (text); \
    } while (0)

struct Scenario {
    const char* name;
    const char* begin;  // "" for statements outside a transaction
    const char* end;
};

TEST(ReplaceEquivalence, EveryTableEndsAsSqlitesOwnReplaceLeavesIt) {
    const Scenario scenarios[] = {
        {"outside a transaction", "", ""},
        {"in a committed transaction", "begin;", "commit;"},
        {"in a rolled-back transaction", "begin;", "rollback;"},
        {"in a transaction begun as the store begins", "BEGIN IMMEDIATE", "COMMIT"},
    };
    for (const Scenario& scenario : scenarios) {
        SCOPED_TRACE(scenario.name);
        testsupport::TempDir dir;
        rowkeeper_test::Keeper keeper = rowkeeper_test::NewKeeper();
        ASSERT_NE(keeper, nullptr);
        Twin twin(keeper.get(), dir.path());
        ASSERT_EQ(twin.setupError(), "");
        // Rows stored beforehand, so that the transaction meets old rows too.
        Sequence sequence(7);
        for (const testsupport::StudyTable& shape : testsupport::StudyTables())
            for (int i = 0; i < 6; ++i) EXPECT_ALIKE(twin, ReplaceText(shape, sequence.next(shape)));
        if (*scenario.begin) EXPECT_ALIKE(twin, scenario.begin);
        for (int round = 0; round < 40; ++round)
            for (const testsupport::StudyTable& shape : testsupport::StudyTables()) {
                if (round == 0) sequence.forget();
                EXPECT_ALIKE(twin, ReplaceText(shape, sequence.next(shape)));
            }
        EXPECT_EQ(twin.compare(), "") << "before the end of the transaction";
        if (*scenario.end) EXPECT_ALIKE(twin, scenario.end);
        EXPECT_EQ(twin.compare(), "");
    }
}

// Texts that fail, or meet a rule the insert does not share with the
// replace: each answers as SQLite answers and leaves both stores alike, in a
// transaction (where the insert runs first) and outside one.
TEST(ReplaceEquivalence, FailuresAndOtherRulesAnswerAndLeaveTheStoreAsSqliteDoes) {
    const char* const prepare[] = {
        "replace into whiteprocess_table(processname,size,md5) values ( 'a.exe' , '1' , 'x')",
        "replace into run_win_whiteprocess_table(processname,size,md5) values ( 'a.exe' , '1' , 'x')",
        "CREATE TABLE withdefault(id INTEGER PRIMARY KEY, k TEXT UNIQUE, v TEXT NOT NULL DEFAULT 'd')",
    };
    const char* const texts[] = {
        "replace into whiteprocess_table(size,md5) values ( '1' , '2')",  // NOT NULL given nothing
        "replace into script_table(size,md5,type,reserve) values ( '1' , '2' , '3' , '4')",
        "replace into missing_table(processname) values ( 'x')",
        "replace into whiteprocess_table(processname,size,md5,nosuch) values ( 'a' , '1' , '2' , '3')",
        "replace into whiteprocess_table(processname,size) values ( 'a' , '1' , '2')",
        "replace into whiteprocess_table(id,processname,size,md5) values ( 'abc' , 'x' , '1' , '2')",
        "replace into whiteprocess_table(id,processname,size,md5) values ( '1' , 'other' , '1' , '2')",
        "replace into withdefault(k) values ( 'x')",
        "replace into withdefault(k) values ( 'x')",
        "insert into run_win_whiteprocess_table(processname,size,md5) values ( 'A.EXE' , '2' , 'y')",
        "replace into run_win_whiteprocess_table(processname,size,md5) values ( 'A.EXE' , '2' , 'y')",
        "replace into run_win_whiteprocess_table(processname,size,md5) values ( 'a.exe' , '3' , 'z');",
        "PRAGMA query_only=1",  // a store that refuses every write
        "replace into whiteprocess_table(processname,size,md5) values ( 'new' , '1' , 'x')",
        "replace into run_win_whiteprocess_table(processname,size,md5) values ( 'A.exe' , '4' , 'w')",
        "PRAGMA query_only=0",
        "replace into whiteprocess_table(processname,size,md5) values ( 'after' , '1' , 'x')",
    };
    for (const char* begin : {"", "begin;"}) {
        SCOPED_TRACE(*begin ? "in a transaction" : "outside a transaction");
        testsupport::TempDir dir;
        rowkeeper_test::Keeper keeper = rowkeeper_test::NewKeeper();
        ASSERT_NE(keeper, nullptr);
        Twin twin(keeper.get(), dir.path());
        ASSERT_EQ(twin.setupError(), "");
        for (const char* text : prepare) EXPECT_ALIKE(twin, text);
        twin.watch("withdefault");
        if (*begin) EXPECT_ALIKE(twin, begin);
        for (const char* text : texts) {
            EXPECT_ALIKE(twin, text);
            EXPECT_EQ(twin.compare(), "") << "after " << text;
        }
        if (*begin) EXPECT_ALIKE(twin, "commit;");
        EXPECT_EQ(twin.compare(), "");
    }
}

// Statements inside a trigger take the outer statement's conflict rule: under
// a REPLACE, the trigger's INSERT OR IGNORE replaces. The executor must see the
// trigger whether it was there before the first replace or came after.
TEST(ReplaceEquivalence, ATriggerOnTheTableKeepsTheReplaceItself) {
    const char* const trigger[] = {
        "CREATE TABLE seen(id INTEGER PRIMARY KEY, k TEXT UNIQUE)",
        "INSERT INTO seen(k) VALUES ('Z'), ('Y')",
        "CREATE TRIGGER note AFTER INSERT ON usb_storage_table BEGIN "
        "INSERT OR IGNORE INTO seen(k) VALUES (new.hardwareid); END",
    };
    for (bool triggerFirst : {true, false}) {
        SCOPED_TRACE(triggerFirst ? "trigger before the first replace" : "trigger after the first replace");
        testsupport::TempDir dir;
        rowkeeper_test::Keeper keeper = rowkeeper_test::NewKeeper();
        ASSERT_NE(keeper, nullptr);
        Twin twin(keeper.get(), dir.path());
        ASSERT_EQ(twin.setupError(), "");
        EXPECT_ALIKE(twin, "begin;");
        if (triggerFirst)
            for (const char* text : trigger) EXPECT_ALIKE(twin, text);
        EXPECT_ALIKE(twin, "replace into usb_storage_table(type,hardwareid,usblabel) values ( '1' , 'X' , 'a')");
        if (!triggerFirst)
            for (const char* text : trigger) EXPECT_ALIKE(twin, text);
        twin.watch("seen");
        for (const char* id : {"Z", "Y", "X", "x", "W"})
            EXPECT_ALIKE(twin, std::string("replace into usb_storage_table(type,hardwareid,usblabel) values ( '2' , '") +
                                   id + "' , 'b')");
        EXPECT_EQ(twin.compare(), "");
        EXPECT_ALIKE(twin, "commit;");
    }
}

}  // namespace
