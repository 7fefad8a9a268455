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

TEST(ReadTextColumn, ProbesThenReadsTheWholeText) {
    std::wstring text(599, L'x');
    text += L"\u00e9";
    OneRow one({text});
    std::string out;
    EXPECT_TRUE(ReadTextColumn(&one.rows, 0, out));
    EXPECT_EQ(one.capacities, (std::vector<int>{512, 601}));
    EXPECT_EQ(out, std::string(599, 'x') + "\xc3\xa9");
}

TEST(ReadTextColumn, ShortTextIsStillReadTwice) {
    OneRow one({std::wstring(L"it's")});
    std::string out;
    EXPECT_TRUE(ReadTextColumn(&one.rows, 0, out));
    EXPECT_EQ(one.capacities, (std::vector<int>{512, 5}));
    EXPECT_EQ(out, "it's");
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

TEST(ReadTextColumn, CharacterTheCodePageLacksReadsAsQuestionMark) {
    CodePageScope scope("CP1252");
    OneRow one({std::wstring(L"\u20ac \u4e2d")});
    std::string out;
    EXPECT_TRUE(ReadTextColumn(&one.rows, 0, out));
    EXPECT_EQ(out, "\x80 ?");
}

}  // namespace
