// Reading text columns: a probe for the length, then one read of the whole text.
#include <climits>
#include <cwchar>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "code_page_scope.h"
#include "fakes/fake_row_keeper.h"
#include "text/text_column.h"

namespace {

using fakes::FakeRowSet;
using fakes::Row;

// A row set on its one row, recording the capacity of every getText call.
struct OneRow {
    explicit OneRow(Row row) : rows({std::move(row)}, &capacities) { rows.next(); }
    std::vector<int> capacities;
    FakeRowSet rows;
};

// Every text is probed with room for 511 characters, then read once whole with
// room for its length and the terminator, in the code page in force.
TEST(ReadTextColumn, ProbesThenReadsTheWholeText) {
    const struct {
        const char* name;
        const char* codePage;
        std::wstring text;
        std::vector<int> capacities;
        std::string expected;
    } cases[] = {
        {"longer than the probe", "UTF-8", std::wstring(599, L'x') + L"\u00e9", {512, 601},
         std::string(599, 'x') + "\xc3\xa9"},
        {"short text is still read twice", "UTF-8", L"it's", {512, 5}, "it's"},
        {"a character the code page lacks reads as ?", "CP1252", L"\u20ac \u4e2d", {512, 4}, "\x80 ?"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CodePageScope scope(c.codePage);
        OneRow one({c.text});
        std::string out;
        EXPECT_TRUE(ReadTextColumn(&one.rows, 0, out));
        EXPECT_EQ(one.capacities, c.capacities);
        EXPECT_EQ(out, c.expected);
    }
}

TEST(ReadTextColumn, FailuresGiveFalseAndEmptyText) {
    const struct {
        const char* name;
        Row row;
        int column;
    } cases[] = {
        {"empty text", {std::wstring()}, 0},
        {"null column", {std::monostate{}}, 0},
        {"probe fails", {std::wstring(L"x")}, 3},
    };
    for (const auto& c : cases) {
        OneRow one(c.row);
        std::string out = "stale";
        EXPECT_FALSE(ReadTextColumn(&one.rows, c.column, out)) << c.name;
        EXPECT_EQ(out, "") << c.name;
        EXPECT_EQ(one.capacities, std::vector<int>{512}) << c.name;
    }
    std::string out = "stale";
    EXPECT_FALSE(ReadTextColumn(nullptr, 0, out));
    EXPECT_EQ(out, "");
}

// Answers the probe with a scripted length, then reads "abc" or fails.
class ScriptedText final : public IRowSet {
public:
    ScriptedText(int probeLength, bool secondSucceeds)
        : probeLength_(probeLength), secondSucceeds_(secondSucceeds) {}
    bool getText(int, wchar_t* buffer, int* length) override {
        if (++calls == 1) {
            *length = probeLength_;
            return true;
        }
        if (!secondSucceeds_ || *length < 4) return false;
        std::wcscpy(buffer, L"abc");
        *length = 3;
        return true;
    }
    bool next() override { return false; }
    void getInt(int, int*) override {}
    void getInt64(int, int64_t*) override {}
    bool failed() override { return false; }
    bool isNull(int) override { return false; }
    void release() override {}

    int calls = 0;

private:
    int probeLength_;
    bool secondSucceeds_;
};

TEST(ReadTextColumn, LengthWithoutRoomForTheTerminatorFails) {
    ScriptedText rows(INT_MAX, true);
    std::string out = "stale";
    EXPECT_FALSE(ReadTextColumn(&rows, 0, out));
    EXPECT_EQ(out, "");
    EXPECT_EQ(rows.calls, 1);
}

TEST(ReadTextColumn, FailedSecondReadKeepsTheTarget) {
    ScriptedText rows(3, false);
    std::string out = "kept";
    EXPECT_TRUE(ReadTextColumn(&rows, 0, out));
    EXPECT_EQ(out, "kept");
    EXPECT_EQ(rows.calls, 2);
}

}  // namespace
