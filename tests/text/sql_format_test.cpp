// Quoting values into SQL literals, and formatting numbers and statements.
#include <climits>
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "code_page_scope.h"
#include "text/sql_format.h"

namespace {

TEST(QuoteForSql, DoublesEverySingleQuote) {
    const struct {
        std::string text;
        std::wstring quoted;
    } cases[] = {
        {"O'Brien", L"O''Brien"},
        {"''", L"''''"},
        {"it's 'x'", L"it''s ''x''"},
        {"no quote", L"no quote"},
        {"", L""},
        {"caf\xc3\xa9's", L"caf\u00e9''s"},
    };
    for (const auto& c : cases) EXPECT_EQ(QuoteForSql(c.text), c.quoted) << c.text;
}

// True when every run of quotes has even length: no quote can end the literal.
bool QuotesPaired(const std::wstring& text) {
    size_t run = 0;
    for (wchar_t c : text + L'.') {
        if (c == L'\'') {
            ++run;
        } else {
            if (run % 2 != 0) return false;
            run = 0;
        }
    }
    return true;
}

TEST(QuoteForSql, NoByteSequenceLeavesAnUnpairedQuote) {
    const struct {
        const char* codePage;
        std::string text;
    } cases[] = {
        {"CP936", "\x81' or 1=1 --"},  // a lead byte before the quote
        {"CP936", "\xd6'"},
        {"CP936", "x\xfe''\x81'"},
        // glibc's UTF-7 takes the quote after a cut base64 run into the invalid
        // sequence: quotes doubled before the conversion would come out odd.
        {"UTF-7", "+B' or 1=1 --"},
        {"UTF-7", "+A'' x"},
    };
    for (const auto& c : cases) {
        CodePageScope scope(c.codePage);
        EXPECT_TRUE(QuotesPaired(QuoteForSql(c.text))) << c.codePage << " " << c.text;
    }
}

TEST(QuoteForSql, DoubleByteTextKeepsItsQuotes) {
    CodePageScope scope("CP936");
    EXPECT_EQ(QuoteForSql("\xd6\xd0'\xce\xc4"), L"\u4e2d''\u6587");
    // A lead byte takes the quote after it into one '?', as on Windows; what
    // is left is still one literal.
    EXPECT_EQ(QuoteForSql("\x81' or 1=1 --"), L"? or 1=1 --");
}

TEST(FormatInt, WritesTheFullSignedDecimal) {
    EXPECT_EQ(FormatInt32(INT_MIN), L"-2147483648");
    EXPECT_EQ(FormatInt32(INT_MAX), L"2147483647");
    EXPECT_EQ(FormatInt32(0), L"0");
    EXPECT_EQ(FormatInt32(-7), L"-7");
    EXPECT_EQ(FormatInt64(INT64_MIN), L"-9223372036854775808");
    EXPECT_EQ(FormatInt64(INT64_MAX), L"9223372036854775807");
    EXPECT_EQ(FormatInt64(-1), L"-1");
    EXPECT_EQ(FormatInt64(int64_t{1} << 40), L"1099511627776");
}

TEST(FormatWide, WritesWideStringsAndNumbers) {
    EXPECT_EQ(FormatWide(L"select * from t order by id asc limit %d offset %d", 10, -20),
              L"select * from t order by id asc limit 10 offset -20");
    EXPECT_EQ(FormatWide(L"('%ls', '%ls', %lld)", L"\u4e2d'x", L"", static_cast<long long>(INT64_MIN)),
              L"('\u4e2d'x', '', -9223372036854775808)");
    EXPECT_EQ(FormatWide(L"100%%"), L"100%");
}

TEST(FormatWide, LongArgumentsAreWrittenWhole) {
    // Longer than the first buffer, and than the one kept between calls.
    for (size_t length : {5000u, 200000u}) {
        std::wstring value(length, L'v');
        value.back() = L'z';
        std::wstring text = FormatWide(L"values ('%ls', '%d')", value.c_str(), 42);
        EXPECT_EQ(text, L"values ('" + value + L"', '42')") << length;
    }
    EXPECT_EQ(FormatWide(L"%d", 1), L"1") << "short texts still work after a long one";
}

}  // namespace
