// ANSI code page <-> wide text: the replacement rules, the length rules and
// the per-thread converters.
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "text/ansi_wide_text.h"
#include "code_page_scope.h"
#include "support/skip.h"

namespace {

::testing::Environment* const utf8ByDefault =
    ::testing::AddGlobalTestEnvironment(new Utf8ByDefault);

std::wstring ToWide(const std::string& bytes) {
    return platform::AnsiToWide(bytes.data(), bytes.size());
}
std::string ToNarrow(const std::wstring& text) {
    return platform::WideToAnsi(text.data(), text.size());
}

struct NarrowCase {
    const char* codePage;
    std::string bytes;
    std::wstring wide;
};

TEST(AnsiToWide, FollowsTheReplacementRules) {
    const NarrowCase cases[] = {
        {"UTF-8", "caf\xc3\xa9", L"caf\u00e9"},
        {"UTF-8", "a\xff" "b", L"a\uFFFDb"},                    // invalid byte
        {"UTF-8", "\xc0\xaf", L"\uFFFD\uFFFD"},                 // overlong form
#ifndef _WIN32
        // How many U+FFFD a cut form or an encoded surrogate becomes is the system
        // converter's choice on Windows (Wine 8 gives one for the whole form).
        {"UTF-8", "\xe4\xb8", L"\uFFFD\uFFFD"},                 // cut sequence
        {"UTF-8", "\xed\xa0\x80", L"\uFFFD\uFFFD\uFFFD"},       // surrogate
#endif
        {"CP936", "\xd6\xd0\xce\xc4", L"\u4e2d\u6587"},
        // A lead byte and a byte that make no character are one '?', as on Windows.
        {"CP936", "\x81'", L"?"},
        {"CP936", std::string("\x81\0", 2), std::wstring(L"?\0", 2)},  // a zero byte stays
        {"CP936", "a\xd6", L"a?"},                              // lead byte at the end
        {"CP936", "\xff" "b", L"\uF8F5" L"b"},
        {"CP936", "\xfe\xfe\xaa\xa1", L"\uE4C5\uE000"},          // user-defined area
        {"CP932", "\xf0\x40\xa0", L"\uE000\uF8F0"},
        {"CP949", "\xc9\xa1\xc9\x41", L"\uE000?"},                // lead bytes iconv lacks
        {"CP950", "\x81\x40", L"\uEEB8"},
        {"CP1252", "\x80\xe9", L"\u20ac\u00e9"},
        {"CP1252", "x\x81y", L"x\u0081y"},                      // a byte iconv lacks
        {"CP1258", "A\xcc", L"A\u0300"},                        // nothing composed or held back
#ifndef _WIN32  // code pages only iconv has
        // A letter that iconv holds back for a combining mark.
        {"TCVN5712-1", "Ha", L"Ha"},
        {"TCVN5712-1", "a\xb0" "b", L"\u00e0b"},
        // A numbered code page with shift bytes goes through iconv, not tables.
        {"CP930", "\x0e\x44\x5a\x0f\xc1", L"\u2010A"},
#endif
    };
    for (const auto& c : cases) {
        CodePageScope scope(c.codePage);
        EXPECT_EQ(ToWide(c.bytes), c.wide) << c.codePage << " \"" << c.bytes << "\"";
    }
}

struct WideCase {
    const char* codePage;
    std::wstring wide;
    std::string bytes;
};

TEST(WideToAnsi, FollowsTheReplacementRules) {
    const WideCase cases[] = {
        {"UTF-8", L"caf\u00e9 \U0001F600", "caf\xc3\xa9 \xf0\x9f\x98\x80"},
        {"CP936", L"\u4e2d\u6587", "\xd6\xd0\xce\xc4"},
        {"CP936", L"a\u0e01b\U0001F600", "a?b??"},              // characters GBK lacks
        {"CP1252", L"\u0100\u2212", "A-"},                       // Windows' best fit
        {"CP1252", L"\u20ac\u4e2d\u00e9", "\x80?\xe9"},
#ifndef _WIN32  // a code page only iconv has
        // A stateful code page: the '?' is written in the initial shift state.
        {"ISO-2022-JP", L"\u65e5\u0e01\u65e5", "\x1b$BF|\x1b(B?\x1b$BF|\x1b(B"},
#endif
    };
    for (const auto& c : cases) {
        CodePageScope scope(c.codePage);
        EXPECT_EQ(ToNarrow(c.wide), c.bytes) << c.codePage;
    }
}

// Every byte of the Windows single-byte code pages is a character of its own
// and comes back as the same byte, the bytes iconv leaves unassigned included.
TEST(AnsiToWide, EveryByteOfTheSingleByteCodePagesRoundTrips) {
    for (const char* codePage : {"CP1250", "CP1251", "CP1252", "CP1253", "CP1254", "CP1255",
                                 "CP1256", "CP1257", "CP1258", "CP874"}) {
        CodePageScope scope(codePage);
        std::string every(256, '\0');
        for (int b = 0; b < 256; ++b) every[b] = static_cast<char>(b);
        const std::wstring wide = ToWide(every);
        ASSERT_EQ(wide.size(), every.size()) << codePage;
        for (int b = 0; b < 256; ++b) {
            if (b != '?') {
                EXPECT_NE(wide[b], L'?') << codePage << " byte " << b << " unmapped";
            }
            EXPECT_EQ(ToNarrow(wide.substr(b, 1)), every.substr(b, 1)) << codePage << " byte " << b;
        }
    }
}

TEST(AnsiWideText, EmbeddedZeroConvertsInFullButTheTextEndsThere) {
    for (const char* codePage : {"UTF-8", "CP936"}) {
        CodePageScope scope(codePage);
        const std::string narrow("ab\0cd", 5);
        EXPECT_EQ(ToWide(narrow), std::wstring(L"ab\0cd", 5)) << codePage;
        AnsiWideText fromNarrow(narrow);
        fromNarrow.ToWide();
        EXPECT_EQ(fromNarrow.wide, L"ab") << codePage;
        EXPECT_EQ(fromNarrow.narrow, narrow) << "the source is left as it was";

        const std::wstring wide(L"ab\0cd", 5);
        EXPECT_EQ(ToNarrow(wide), narrow) << codePage;
        AnsiWideText fromWide(nullptr);
        fromWide.wide = wide;
        fromWide.ToNarrow();
        EXPECT_EQ(fromWide.narrow, "ab") << codePage;
    }
}

TEST(AnsiWideText, EmptySourceLeavesTheTargetAsItWas) {
    AnsiWideText narrowEmpty(std::string{});
    narrowEmpty.wide = L"kept";
    narrowEmpty.ToWide();
    EXPECT_EQ(narrowEmpty.wide, L"kept");

    AnsiWideText wideEmpty(nullptr);
    EXPECT_TRUE(wideEmpty.wide.empty());
    wideEmpty.narrow = "kept";
    wideEmpty.ToNarrow();
    EXPECT_EQ(wideEmpty.narrow, "kept");

    AnsiWideText roundTrip(L"\u00e9t\u00e9");
    roundTrip.ToNarrow();
    EXPECT_EQ(roundTrip.narrow, "\xc3\xa9t\xc3\xa9");
}

// The default is UTF-8 on POSIX and the ANSI code page on Windows.
TEST(SetAnsiCodePage, UnknownNameFallsBackToTheDefault) {
    ASSERT_TRUE(platform::SetAnsiCodePage(""));
    const std::wstring wide = ToWide("caf\xc3\xa9 \xd6\xd0");
    const std::string narrow = ToNarrow(L"\u4e2d\u00e9");
    CodePageScope scope("CP936");
    EXPECT_FALSE(platform::SetAnsiCodePage("NO-SUCH-CODEPAGE"));
    EXPECT_EQ(ToWide("caf\xc3\xa9 \xd6\xd0"), wide);
    EXPECT_EQ(ToNarrow(L"\u4e2d\u00e9"), narrow);
}

TEST(SetAnsiCodePage, ReachesThreadsThatAlreadyConverted) {
    std::promise<void> firstDone, switched;
    std::future<void> switchedSeen = switched.get_future();
    std::wstring before, after;
    std::thread worker([&] {
        before = ToWide("\xd6\xd0");
        firstDone.set_value();
        switchedSeen.wait();
        after = ToWide("\xd6\xd0");
    });
    firstDone.get_future().wait();
    {
        CodePageScope scope("CP936");
        switched.set_value();
        worker.join();
    }
    EXPECT_EQ(before, L"\uFFFD\uFFFD");
    EXPECT_EQ(after, L"\u4e2d");
}

TEST(AnsiToWide, ThreadsConvertAtOnce) {
    CodePageScope scope("CP936");
    const std::string narrow = "\xd6\xd0\xce\xc4 'x' \x81";
    const std::wstring wide = L"\u4e2d\u6587 'x' ?";
    std::vector<std::thread> threads;
    std::vector<int> wrong(8, 0);
    for (size_t t = 0; t < wrong.size(); ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i) {
                wrong[t] += ToWide(narrow) != wide;
                wrong[t] += ToNarrow(L"\u4e2d\u6587") != "\xd6\xd0\xce\xc4";
            }
        });
    for (auto& thread : threads) thread.join();
    for (size_t t = 0; t < wrong.size(); ++t) EXPECT_EQ(wrong[t], 0) << "thread " << t;
}

// UTF-8 takes a hand-written path; it must agree with iconv's UTF-8, reached
// here through glibc's internal name. (glibc also accepts code points above
// U+10FFFF, which the fast path refuses, as Windows does; they are left out.)
TEST(Utf8FastPath, AgreesWithIconv) {
    const std::vector<std::string> narrow = {
        "plain", "caf\xc3\xa9", "a\xff" "b", "\xe4\xb8", "\xe4\x41", "\xc0\xaf",
        "\xed\xa0\x80", "\x80\x80x", "\xf0\x9f\x98", "\xf0\x9f\x98\x80", std::string("a\0b", 3)};
    const std::vector<std::wstring> wide = {
        L"plain", L"\u4e2d\U0001F600", std::wstring(L"a\0b", 3),
        std::wstring(1, static_cast<wchar_t>(0xD800)) + L"x"};
    std::vector<std::wstring> fastWide, iconvWide;
    std::vector<std::string> fastNarrow, iconvNarrow;
    for (const auto& n : narrow) fastWide.push_back(ToWide(n));
    for (const auto& w : wide) fastNarrow.push_back(ToNarrow(w));
    if (!platform::SetAnsiCodePage("ISO-10646/UTF8/")) MEROVIN_SKIP() << "no iconv UTF-8 alias";
    for (const auto& n : narrow) iconvWide.push_back(ToWide(n));
    for (const auto& w : wide) iconvNarrow.push_back(ToNarrow(w));
    platform::SetAnsiCodePage("UTF-8");
    for (size_t i = 0; i < narrow.size(); ++i)
        EXPECT_EQ(fastWide[i], iconvWide[i]) << "narrow case " << i;
    for (size_t i = 0; i < wide.size(); ++i)
        EXPECT_EQ(fastNarrow[i], iconvNarrow[i]) << "wide case " << i;
}

}  // namespace
