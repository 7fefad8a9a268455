// The strict UTF-8 forms, which refuse what the lenient ones replace.
#include <gtest/gtest.h>

#include <string>

#include "platform/utf8.h"

namespace {

TEST(StrictUtf8, RefusesWhatIsNoCharacter) {
    const char* const kRefused[] = {
        "\xC0\xAF",          // overlong '/'
        "\xE0\x80\xAF",      // overlong '/', three bytes
        "\xED\xA0\x80",      // a surrogate, encoded
        "\xF4\x90\x80\x80",  // past U+10FFFF
        "\xE2\x82",          // cut short
        "a\x80",             // a stray continuation byte
        "\xFF",
    };
    for (const char* text : kRefused) {
        std::wstring wide;
        EXPECT_FALSE(platform::Utf8ToWide(std::string(text), &wide)) << text;
        EXPECT_FALSE(platform::IsUtf8(text, std::string(text).size())) << text;
    }
}

TEST(StrictUtf8, RoundTripsEveryPlane) {
    const std::string text = "a\xC3\xA9\xE6\x97\xA5\xF0\x9F\x98\x80";  // a, e-acute, a CJK character, an emoji
    std::wstring wide;
    ASSERT_TRUE(platform::Utf8ToWide(text, &wide));
    EXPECT_EQ(wide, platform::Utf8ToWide(text));
    EXPECT_EQ(wide.size(), sizeof(wchar_t) == 2 ? 5u : 4u);  // the emoji is a UTF-16 pair on Windows
    std::string back;
    ASSERT_TRUE(platform::WideToUtf8(wide, &back));
    EXPECT_EQ(back, text);
}

TEST(StrictUtf8, RefusesAnUnpairedSurrogateThatTheLenientFormReplaces) {
    for (const std::wstring& wide : {std::wstring(1, static_cast<wchar_t>(0xD800)),
                                     std::wstring{L'a', static_cast<wchar_t>(0xDC00), L'b'}}) {
        std::string text;
        EXPECT_FALSE(platform::WideToUtf8(wide, &text));
        EXPECT_NE(platform::WideToUtf8(wide).find("\xEF\xBF\xBD"), std::string::npos);  // U+FFFD
    }
}

}  // namespace
