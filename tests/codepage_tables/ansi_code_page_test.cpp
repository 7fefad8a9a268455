// GBK text through the code page that MEROVIN_CODEPAGE names, or, when it is
// unset, the system's own: scripts/windows-codepage-check runs this under Wine
// in a Chinese locale, where that is code page 936 reached through CP_ACP.
#include <string>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "text/sql_format.h"

namespace {

class AnsiCodePage936 : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(platform::SetAnsiCodePage(platform::CurrentSettings().codePage)); }
};

std::wstring ToWide(const std::string& bytes) { return platform::AnsiToWide(bytes.data(), bytes.size()); }
std::string ToNarrow(const std::wstring& text) { return platform::WideToAnsi(text.data(), text.size()); }

TEST_F(AnsiCodePage936, GbkTextRoundTrips) {
    const struct {
        std::string bytes;
        std::wstring wide;
    } cases[] = {
        {"C:\\\xb3\xcc\xd0\xf2\\\xd6\xd0\xce\xc4.exe", L"C:\\\u7a0b\u5e8f\\\u4e2d\u6587.exe"},
        {"\x80\xfe\xfe\xaa\xa1\xff", L"\u20ac\uE4C5\uE000\uF8F5"},  // euro, user-defined area, 0xFF
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ToWide(c.bytes), c.wide);
        EXPECT_EQ(ToNarrow(c.wide), c.bytes);
    }
}

// A lead byte before a quote must not leave the statement with an open literal.
TEST_F(AnsiCodePage936, QuotesStayPairedInOneLiteral) {
    EXPECT_EQ(QuoteForSql("\x81' or 1=1 --"), L"? or 1=1 --");
    EXPECT_EQ(QuoteForSql("\xd6\xd0'\xce\xc4"), L"\u4e2d''\u6587");
    EXPECT_EQ(QuoteForSql("\x81'' or ''='"), L"?'' or ''''=''");
}

}  // namespace
