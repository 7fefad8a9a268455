// Reading text columns: the UTF-8 read once where the row set hands it out,
// otherwise a probe for the length, then one read of the whole text.
#include <algorithm>
#include <climits>
#include <cwchar>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "code_page_scope.h"
#include "fakes/fake_row_keeper.h"
#include "platform/utf8.h"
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
TEST(ReadTextColumnView, ProbesThenReadsTheWholeText) {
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
        std::string scratch = "stale";
        EXPECT_EQ(ReadTextColumnView(&one.rows, 0, scratch), c.expected);
        EXPECT_EQ(one.capacities, c.capacities);
    }
}

TEST(ReadTextColumnView, FailuresGiveEmptyText) {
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
        std::string scratch = "stale";
        EXPECT_EQ(ReadTextColumnView(&one.rows, c.column, scratch), "") << c.name;
        EXPECT_EQ(one.capacities, std::vector<int>{512}) << c.name;
    }
    std::string scratch = "stale";
    EXPECT_EQ(ReadTextColumnView(nullptr, 0, scratch), "");
}

// A row set of texts only: the other slots do nothing.
class TextsOnly : public IRowSet {
public:
    bool next() override { return false; }
    void getInt(int, int*) override {}
    void getInt64(int, int64_t*) override {}
    bool failed() override { return false; }
    bool isNull(int) override { return false; }
    void release() override {}
};

// Answers the probe with a scripted length, then reads "abc" or fails.
class ScriptedText final : public TextsOnly {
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

    int calls = 0;

private:
    int probeLength_;
    bool secondSucceeds_;
};

TEST(ReadTextColumnView, LengthWithoutRoomForTheTerminatorFails) {
    ScriptedText rows(INT_MAX, true);
    std::string scratch = "stale";
    EXPECT_EQ(ReadTextColumnView(&rows, 0, scratch), "");
    EXPECT_EQ(rows.calls, 1);
}

// Both reads are made; a failed second one leaves the text empty, never the
// scratch's earlier text.
TEST(ReadTextColumnView, FailedSecondReadGivesEmptyText) {
    for (const bool secondSucceeds : {true, false}) {
        ScriptedText rows(3, secondSucceeds);
        std::string scratch = "stale";
        EXPECT_EQ(ReadTextColumnView(&rows, 0, scratch), secondSucceeds ? "abc" : "");
        EXPECT_EQ(rows.calls, 2);
    }
}

}  // namespace

namespace {

// One row of UTF-8 texts, read either way: through getUtf8, or, with the slot
// hidden, through getText as the executor answers it (UTF-8 to wide).
class Utf8Row final : public TextsOnly {
public:
    Utf8Row(std::vector<std::string> texts, bool handsOutUtf8) : texts_(std::move(texts)), utf8_(handsOutUtf8) {}
    bool getUtf8(int column, const char** text, int* length) override {
        *text = nullptr;
        *length = 0;
        if (!utf8_ || column < 0 || column >= static_cast<int>(texts_.size())) return false;
        *text = texts_[column].data();
        *length = static_cast<int>(texts_[column].size());
        return true;
    }
    bool getText(int column, wchar_t* buffer, int* length) override {
        ++wideReads;
        if (column < 0 || column >= static_cast<int>(texts_.size())) return false;
        const std::wstring wide = platform::Utf8ToWide(texts_[column]);
        const size_t n = std::min(wide.size(), static_cast<size_t>(*length - 1));
        std::wmemcpy(buffer, wide.data(), n);
        buffer[n] = L'\0';
        *length = static_cast<int>(wide.size());
        return true;
    }

    int wideReads = 0;

private:
    std::vector<std::string> texts_;
    bool utf8_;
};

TEST(ReadTextColumnView, Utf8ReadGivesWhatTheWideReadGives) {
    const std::vector<std::string> texts = {
        "C:\\Program Files\\app.exe",
        "caf\xc3\xa9 \xe4\xb8\xad\xe6\x96\x87 \xf0\x9d\x84\x9e \xe2\x82\xac",  // e-acute, CJK, U+1D11E, euro
        "a\xff" "b\xc0\xaf",                                               // invalid byte, overlong form
        "\xed\xa0\x80 \xe4\xb8",                                           // encoded surrogate, cut sequence
        std::string("before\0after", 12),                                  // the wide read stops at a zero
        std::string("\0x", 2),
        "",
        "1+1 ~ \x7f",  // '+' is no ASCII byte of its own in UTF-7
        std::string(700, 'x') + "\xc3\xa9",
    };
    std::vector<std::string> codePages = {"UTF-8", "CP1252", "CP936", "CP932"};
#ifndef _WIN32
    codePages.push_back("UTF-7");  // through iconv
#endif
    for (const std::string& codePage : codePages) {
        CodePageScope scope(codePage);
        Utf8Row direct(texts, true), wide(texts, false);
        for (int column = 0; column <= static_cast<int>(texts.size()); ++column) {
            std::string utf8Scratch = "stale", wideScratch = "stale";
            EXPECT_EQ(ReadTextColumnView(&direct, column, utf8Scratch), ReadTextColumnView(&wide, column, wideScratch))
                << codePage << ", column " << column;
        }
        EXPECT_EQ(direct.wideReads, 1) << "only the column past the row's end is read as wide text";
    }
}

}  // namespace
