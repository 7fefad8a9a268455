// The names MEROVIN_CODEPAGE accepts, and what each stands for. A wrong parse
// would convert every stored text through another code page, so every form a
// setting may take is a row here, the refused ones too.
#include <gtest/gtest.h>

#include "platform/code_page_name.h"

namespace {

struct NameCase {
    const char* name;
    unsigned codePage;  // 0: not a Windows code page by name (left to the system's converter)
};

const NameCase kNames[] = {
    // Numbers, alone or after CP / WINDOWS-, in any case.
    {"936", 936}, {"CP936", 936}, {"cp936", 936}, {"Cp1252", 1252}, {"1252", 1252},
    {"WINDOWS-1252", 1252}, {"windows-1252", 1252}, {"Windows-1250", 1250}, {"CP950", 950}, {"874", 874},
    {"65535", 65535}, {"1", 1},
    // The spellings of UTF-8 and UTF-7, and GBK.
    {"UTF-8", 65001}, {"utf8", 65001}, {"Utf_8", 65001}, {"65001", 65001}, {"CP65001", 65001},
    {"UTF-7", 65000}, {"utf7", 65000}, {"65000", 65000},
    {"GBK", 936}, {"gbk", 936}, {"G-B-K", 936},
    // Leading zeros, numbers past 65535, signs, blanks and other separators are not numbers.
    {"0", 0}, {"0936", 0}, {"CP0936", 0}, {"00065001", 0}, {"65536", 0}, {"99999", 0}, {"123456", 0},
    {"4294968232", 0}, {"-936", 0}, {"+936", 0}, {" 936", 0}, {"936 ", 0}, {"CP 936", 0}, {"CP-936", 0},
    {"WINDOWS1252", 0}, {"WINDOWS_1252", 0}, {"936x", 0}, {"0x3a8", 0},
    // Empty, a bare prefix, and names only iconv knows.
    {"", 0}, {"CP", 0}, {"WINDOWS-", 0}, {"ISO-8859-1", 0}, {"LATIN1", 0}, {"NOSUCH-CP", 0},
};

TEST(CodePageName, EachFormStandsForItsCodePageOrForNone) {
    for (const NameCase& c : kNames)
        EXPECT_EQ(platform::WindowsCodePageNumber(c.name), c.codePage) << "'" << c.name << "'";
}

}  // namespace
