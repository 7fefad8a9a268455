// Byte for byte what export and diff wrote before they read the library's
// pages as text: the expected outputs below are the earlier tool's own, for
// texts that stress every escape, code page and number edge the writer meets.
#include "tool_runner.h"

namespace tooltest {
namespace {

using ToolOutputBytesTest = ToolTest;

// A whole NAME=value setting, put after the case's own settings for the signed export. The MAC
// covers the export time, which differs from run to run, so the tests cut the MAC off before they
// compare.
const char kKey[] = "MEROVIN_BUNDLE_KEY=line3-shared-secret";

// One study with its input and its two expected exports. Names must differ from case to case: the
// test stores each study in NAME.db, and a repeated name would add its items to the earlier case's
// study, with other ids and more rows than expected.
struct ExportCase {
    const char* name;
    // Given to add and to both exports alike, so that the stored bytes are written and read under
    // the same code page.
    const char* env;       // the study's code page
    const char* document;  // Script items, added with `merovin add`
    // Every table appears, an empty one as []. The members of an item come out in alphabetical
    // order with the id added, whatever order the document gave them: fullpath, size, md5, type,
    // reserve becomes fullpath, id, md5, reserve, size, type.
    const char* unsignedBundle;
    // The same tables with a "mac" member after them. It has no study or export time, so it is
    // compared only after WithoutHeaderAndMac has cut both sides down to the common bytes.
    const char* signedBundle;
};

const ExportCase kExportCases[] = {
    {"utf8", "",
     "{\"study_script\":[{\"fullpath\":\"C:\\\\a \\\"quoted\\\" \\\\\\\\ back\\\\slash\\/x\",\"size\":9223372036854775807,\"md5\":\"\\u0001\\u001f\\b\\f\\n\\r\\t\\u007f end\",\"type\":-2147483648,\"reserve\":2147483647},{\"fullpath\":\"D:\\\\Rezepte_\303\274bertragen \344\270\255\346\226\207 \360\237\230\200.ps1\",\"size\":-9223372036854775808,\"md5\":\"\\u00fc\\u4e2d\\ud83d\\ude00\",\"type\":-0,\"reserve\":0},{\"fullpath\":\"-0\",\"size\":-0,\"md5\":\"{\\\"id\\\":7,\\\"x\\\":[1,2]}\",\"type\":1,\"reserve\":-1},{\"fullpath\":\"tab\\there, brace } and ] bracket\",\"size\":0,\"md5\":\"\",\"type\":0,\"reserve\":0}]}",
     "{\"format\":\"merovin-study\",\"version\":1,\"tables\":{\n"
     "\"TerminalInfo\":[],\n"
     "\"WhiteProcess\":[],\n"
     "\"RunWinWhiteProcess\":[],\n"
     "\"CommonWinWhiteProcess\":[],\n"
     "\"OtherWinWhiteProcess\":[],\n"
     "\"PublicWhiteProcess\":[],\n"
     "\"EnterpriseWhiteProcess\":[],\n"
     "\"NetAccessProcess\":[],\n"
     "\"NetRule\":[],\n"
     "\"UsbStorage\":[],\n"
     "\"UsbDevice\":[],\n"
     "\"Driver\":[],\n"
     "\"Script\":[\n"
     "{\"fullpath\":\"C:\\\\a \\\"quoted\\\" \\\\\\\\ back\\\\slash/x\",\"id\":1,\"md5\":\"\\u0001\\u001F\\b\\f\\n\\r\\t\177 end\",\"reserve\":2147483647,\"size\":9223372036854775807,\"type\":-2147483648},\n"
     "{\"fullpath\":\"D:\\\\Rezepte_\303\274bertragen \344\270\255\346\226\207 \360\237\230\200.ps1\",\"id\":2,\"md5\":\"\303\274\344\270\255\360\237\230\200\",\"reserve\":0,\"size\":-9223372036854775808,\"type\":0},\n"
     "{\"fullpath\":\"-0\",\"id\":3,\"md5\":\"{\\\"id\\\":7,\\\"x\\\":[1,2]}\",\"reserve\":-1,\"size\":0,\"type\":1},\n"
     "{\"fullpath\":\"tab\\there, brace } and ] bracket\",\"id\":4,\"md5\":\"\",\"reserve\":0,\"size\":0,\"type\":0}\n"
     "]\n"
     "}}\n",
     "{\"format\":\"merovin-study\",\"version\":1,\"tables\":{\n"
     "\"TerminalInfo\":[],\n"
     "\"WhiteProcess\":[],\n"
     "\"RunWinWhiteProcess\":[],\n"
     "\"CommonWinWhiteProcess\":[],\n"
     "\"OtherWinWhiteProcess\":[],\n"
     "\"PublicWhiteProcess\":[],\n"
     "\"EnterpriseWhiteProcess\":[],\n"
     "\"NetAccessProcess\":[],\n"
     "\"NetRule\":[],\n"
     "\"UsbStorage\":[],\n"
     "\"UsbDevice\":[],\n"
     "\"Driver\":[],\n"
     "\"Script\":[\n"
     "{\"fullpath\":\"C:\\\\a \\\"quoted\\\" \\\\\\\\ back\\\\slash/x\",\"id\":1,\"md5\":\"\\u0001\\u001F\\b\\f\\n\\r\\t\177 end\",\"reserve\":2147483647,\"size\":9223372036854775807,\"type\":-2147483648},\n"
     "{\"fullpath\":\"D:\\\\Rezepte_\303\274bertragen \344\270\255\346\226\207 \360\237\230\200.ps1\",\"id\":2,\"md5\":\"\303\274\344\270\255\360\237\230\200\",\"reserve\":0,\"size\":-9223372036854775808,\"type\":0},\n"
     "{\"fullpath\":\"-0\",\"id\":3,\"md5\":\"{\\\"id\\\":7,\\\"x\\\":[1,2]}\",\"reserve\":-1,\"size\":0,\"type\":1},\n"
     "{\"fullpath\":\"tab\\there, brace } and ] bracket\",\"id\":4,\"md5\":\"\",\"reserve\":0,\"size\":0,\"type\":0}\n"
     "]\n"
     "},\"mac\":\"hmac-sha256:992028c58e2123997ac22730f02c8d5a8bf7bdf633c0befae677213a09cfe95e\"}\n"},
    {"cp1252", "MEROVIN_CODEPAGE=CP1252",
     "{\"study_script\":[{\"fullpath\":\"C:\\\\Daten\\\\\374\351\200 Gr\374\337e\",\"size\":1,\"md5\":\"\\u20ac\\u00e9\",\"type\":1,\"reserve\":0},{\"fullpath\":\"\\u4e2d not in 1252\",\"size\":2,\"md5\":\"\201\215\217\220\235 raw\",\"type\":2,\"reserve\":0}]}",
     "{\"format\":\"merovin-study\",\"version\":1,\"tables\":{\n"
     "\"TerminalInfo\":[],\n"
     "\"WhiteProcess\":[],\n"
     "\"RunWinWhiteProcess\":[],\n"
     "\"CommonWinWhiteProcess\":[],\n"
     "\"OtherWinWhiteProcess\":[],\n"
     "\"PublicWhiteProcess\":[],\n"
     "\"EnterpriseWhiteProcess\":[],\n"
     "\"NetAccessProcess\":[],\n"
     "\"NetRule\":[],\n"
     "\"UsbStorage\":[],\n"
     "\"UsbDevice\":[],\n"
     "\"Driver\":[],\n"
     "\"Script\":[\n"
     "{\"fullpath\":\"C:\\\\Daten\\\\\374\351\200 Gr\374\337e\",\"id\":1,\"md5\":\"\342\202\254\303\251\",\"reserve\":0,\"size\":1,\"type\":1},\n"
     "{\"fullpath\":\"\344\270\255 not in 1252\",\"id\":2,\"md5\":\"\201\215\217\220\235 raw\",\"reserve\":0,\"size\":2,\"type\":2}\n"
     "]\n"
     "}}\n",
     "{\"format\":\"merovin-study\",\"version\":1,\"tables\":{\n"
     "\"TerminalInfo\":[],\n"
     "\"WhiteProcess\":[],\n"
     "\"RunWinWhiteProcess\":[],\n"
     "\"CommonWinWhiteProcess\":[],\n"
     "\"OtherWinWhiteProcess\":[],\n"
     "\"PublicWhiteProcess\":[],\n"
     "\"EnterpriseWhiteProcess\":[],\n"
     "\"NetAccessProcess\":[],\n"
     "\"NetRule\":[],\n"
     "\"UsbStorage\":[],\n"
     "\"UsbDevice\":[],\n"
     "\"Driver\":[],\n"
     "\"Script\":[\n"
     "{\"fullpath\":\"C:\\\\Daten\\\\\374\351\200 Gr\374\337e\",\"id\":1,\"md5\":\"\342\202\254\303\251\",\"reserve\":0,\"size\":1,\"type\":1},\n"
     "{\"fullpath\":\"\344\270\255 not in 1252\",\"id\":2,\"md5\":\"\201\215\217\220\235 raw\",\"reserve\":0,\"size\":2,\"type\":2}\n"
     "]\n"
     "},\"mac\":\"hmac-sha256:ce0b5b6a33504e9185b4f43cb45da90255e814f1c94b69c84a8cc9dd29e13470\"}\n"},
    {"cp936", "MEROVIN_CODEPAGE=CP936",
     "{\"study_script\":[{\"fullpath\":\"C:\\\\\326\320\316\304\\\\\262\342\312\324.bat\",\"size\":3,\"md5\":\"\\u4e2d\\u6587\",\"type\":1,\"reserve\":0},{\"fullpath\":\"\241\241\\\\\\\\\\\"\",\"size\":-0,\"md5\":\"\\u00e9 \\u20ac\",\"type\":1,\"reserve\":0}]}",
     "{\"format\":\"merovin-study\",\"version\":1,\"tables\":{\n"
     "\"TerminalInfo\":[],\n"
     "\"WhiteProcess\":[],\n"
     "\"RunWinWhiteProcess\":[],\n"
     "\"CommonWinWhiteProcess\":[],\n"
     "\"OtherWinWhiteProcess\":[],\n"
     "\"PublicWhiteProcess\":[],\n"
     "\"EnterpriseWhiteProcess\":[],\n"
     "\"NetAccessProcess\":[],\n"
     "\"NetRule\":[],\n"
     "\"UsbStorage\":[],\n"
     "\"UsbDevice\":[],\n"
     "\"Driver\":[],\n"
     "\"Script\":[\n"
     "{\"fullpath\":\"C:\\\\\326\320\316\304\\\\\262\342\312\324.bat\",\"id\":1,\"md5\":\"\344\270\255\346\226\207\",\"reserve\":0,\"size\":3,\"type\":1},\n"
     "{\"fullpath\":\"\241\241\\\\\\\\\\\"\",\"id\":2,\"md5\":\"\303\251 \342\202?\",\"reserve\":0,\"size\":0,\"type\":1}\n"
     "]\n"
     "}}\n",
     "{\"format\":\"merovin-study\",\"version\":1,\"tables\":{\n"
     "\"TerminalInfo\":[],\n"
     "\"WhiteProcess\":[],\n"
     "\"RunWinWhiteProcess\":[],\n"
     "\"CommonWinWhiteProcess\":[],\n"
     "\"OtherWinWhiteProcess\":[],\n"
     "\"PublicWhiteProcess\":[],\n"
     "\"EnterpriseWhiteProcess\":[],\n"
     "\"NetAccessProcess\":[],\n"
     "\"NetRule\":[],\n"
     "\"UsbStorage\":[],\n"
     "\"UsbDevice\":[],\n"
     "\"Driver\":[],\n"
     "\"Script\":[\n"
     "{\"fullpath\":\"C:\\\\\326\320\316\304\\\\\262\342\312\324.bat\",\"id\":1,\"md5\":\"\344\270\255\346\226\207\",\"reserve\":0,\"size\":3,\"type\":1},\n"
     "{\"fullpath\":\"\241\241\\\\\\\\\\\"\",\"id\":2,\"md5\":\"\303\251 \342\202?\",\"reserve\":0,\"size\":0,\"type\":1}\n"
     "]\n"
     "},\"mac\":\"hmac-sha256:f3a91d17fec602019197f42ca80223979338f6992b5a51250fd8c24282d32306\"}\n"},
};

// A signed bundle names its study and export time before "tables", under its
// MAC: without those members and the MAC, its bytes are those of before.
std::string WithoutHeaderAndMac(std::string bundle) {
    // These 37 characters begin both layouts. In a bundle without the header members ,"tables"
    // follows at once, at position 37, so the erase below removes 0 characters and leaves the text
    // as it is.
    const std::string opening = "{\"format\":\"merovin-study\",\"version\":1";
    const size_t tables = bundle.find(",\"tables\":{");
    // rfind with position 0 tests the start of the text only. The erase below counts from the end
    // of this opening, so the cut is right only when the bundle begins with it. EXPECT does not
    // leave the function, which is why both erases check for npos themselves.
    EXPECT_EQ(bundle.rfind(opening, 0), 0u);
    if (tables != std::string::npos) bundle.erase(opening.size(), tables - opening.size());
    // Searched from the end because the MAC is the bundle's last member. TerminalInfo items have a
    // "mac" member too, which the hmac-sha256 prefix tells apart.
    const size_t mac = bundle.rfind(",\"mac\":\"hmac-sha256:");
    EXPECT_NE(mac, std::string::npos);
    // The member is 20 characters up to the colon, 64 hex digits and a quote, 85 in all. With the
    // "}\n" behind it, size - mac is 87, and taking off 2 erases just those 85. What is left ends
    // in "}}\n", as an unsigned bundle does.
    if (mac != std::string::npos) bundle.erase(mac, bundle.size() - mac - 2);  // keeps "}\n"
    return bundle;
}

TEST_F(ToolOutputBytesTest, ExportWritesTheSameBytesAsBefore) {
    for (const auto& c : kExportCases) {
        SCOPED_TRACE(c.name);
        // A new database for each case, so ids start at 1 as the expected bundles have them. add
        // creates the study, as nothing was put at this path before.
        const std::string db = file(std::string(c.name) + ".db");
        testsupport::WriteFile(file("items.json"), c.document);
        // ASSERT on the status, as the exports below would have nothing meaningful to compare if
        // the items had not been stored.
        Outcome added = Merovin({"--db", db, "add", "Script", file("items.json")}, RunOptions(c.env));
        ASSERT_EQ(added.status, 0) << added.err;
        Outcome plain = Merovin({"--db", db, "export"}, RunOptions(c.env));
        ASSERT_EQ(plain.status, 0) << plain.err;
        // The whole output is compared, with no cutting: an unsigned bundle has no time or MAC in
        // it that could vary.
        EXPECT_EQ(plain.out, c.unsignedBundle);
        // The same study is exported again, now with the key; the space keeps the two settings
        // apart.
        Outcome signedRun = Merovin({"--db", db, "export"}, RunOptions(std::string(c.env) + " " + kKey));
        ASSERT_EQ(signedRun.status, 0) << signedRun.err;
        // ,"study":"<32 hex digits>" (the study has no onlyid), then the time.
        EXPECT_EQ(signedRun.out.find(",\"exported\":\""), plain.out.find(",\"tables\":{") + 43) << signedRun.out;
        // The 43 above is ten characters for ,"study":" plus 32 digits plus the closing quote; the
        // plain bundle has ,"tables" at 37, so the time has to start at 80. Both sides are cut
        // here: the expected text loses only its MAC, the new output its study and time as well.
        EXPECT_EQ(WithoutHeaderAndMac(signedRun.out), WithoutHeaderAndMac(c.signedBundle));
    }
}

// Two studies that differ in every way diff tells apart: items added, removed
// and changed, paths that differ only in case (the store's rule calls them one
// item, diff does not), and equal items held several times.
struct DiffSide {
    // The table key that add is given; it has to fit the root member of the document, such as
    // Script with study_script.
    const char* key;
    const char* document;
};

// twice.bat is added three times here and once to the other side, yet the expected output lists it
// nowhere. Equal TerminalInfo items are counted: three of t-1 here against one there leave two on
// the "-" side. The repeats still take up ids, so "first by content.bat", the eighth Script item,
// has id 8.
const DiffSide kSideA[] = {
    {"Script", "{\"study_script\":[{\"fullpath\":\"C:\\\\Scripts\\\\kept.bat\",\"size\":1,\"md5\":\"aa\",\"type\":1,\"reserve\":0},\n"
     "{\"fullpath\":\"C:\\\\Scripts\\\\removed.bat\",\"size\":2,\"md5\":\"bb\",\"type\":1,\"reserve\":0},\n"
     "{\"fullpath\":\"C:\\\\Scripts\\\\changed.bat\",\"size\":3,\"md5\":\"cc\",\"type\":1,\"reserve\":0},\n"
     "{\"fullpath\":\"C:\\\\Scripts\\\\Case.bat\",\"size\":4,\"md5\":\"dd\",\"type\":1,\"reserve\":0},\n"
     "{\"fullpath\":\"C:\\\\Scripts\\\\twice.bat\",\"size\":5,\"md5\":\"ee\",\"type\":1,\"reserve\":0},\n"
     "{\"fullpath\":\"C:\\\\Scripts\\\\twice.bat\",\"size\":5,\"md5\":\"ee\",\"type\":1,\"reserve\":0},\n"
     "{\"fullpath\":\"C:\\\\Scripts\\\\twice.bat\",\"size\":5,\"md5\":\"ee\",\"type\":1,\"reserve\":0},\n"
     "{\"fullpath\":\"B:\\\\first by content.bat\",\"size\":6,\"md5\":\"ff\",\"type\":1,\"reserve\":0}]}\n"},
    {"WhiteProcess", "{\"study_whiteprocess\":[{\"processname\":\"C:\\\\Tools\\\\Viewer.exe\",\"size\":10,\"md5\":\"0a\"},{\"processname\":\"C:\\\\Tools\\\\old.exe\",\"size\":11,\"md5\":\"0b\"}]}\n"},
    {"TerminalInfo", "{\"study_terminal_info\":[{\"onlyid\":\"t-1\",\"ip\":\"10.0.0.1\",\"time\":5,\"type\":2},{\"onlyid\":\"t-2\",\"ip\":\"10.0.0.2\"},{\"onlyid\":\"t-1\",\"ip\":\"10.0.0.1\",\"time\":5,\"type\":2},{\"onlyid\":\"t-1\",\"ip\":\"10.0.0.1\",\"time\":5,\"type\":2}]}\n"},
};

// kept.bat stands third here and first on the other side, so its ids differ, and still it is no
// difference: neither order nor id counts. changed.bat differs only in md5, cc against cC, and
// therefore shows once under "-" and once under "+", as do the paths that differ in case.
const DiffSide kSideB[] = {
    {"Script", "{\"study_script\":[{\"fullpath\":\"C:\\\\Scripts\\\\added.bat\",\"size\":7,\"md5\":\"gg\",\"type\":1,\"reserve\":0},\n"
     "{\"fullpath\":\"C:\\\\Scripts\\\\twice.bat\",\"size\":5,\"md5\":\"ee\",\"type\":1,\"reserve\":0},\n"
     "{\"fullpath\":\"C:\\\\Scripts\\\\kept.bat\",\"size\":1,\"md5\":\"aa\",\"type\":1,\"reserve\":0},\n"
     "{\"fullpath\":\"C:\\\\Scripts\\\\changed.bat\",\"size\":3,\"md5\":\"cC\",\"type\":1,\"reserve\":0},\n"
     "{\"fullpath\":\"c:\\\\scripts\\\\CASE.BAT\",\"size\":4,\"md5\":\"dd\",\"type\":1,\"reserve\":0},\n"
     "{\"fullpath\":\"A:\\\\new first.bat\",\"size\":8,\"md5\":\"hh\",\"type\":1,\"reserve\":0}]}\n"},
    {"WhiteProcess", "{\"study_whiteprocess\":[{\"processname\":\"c:\\\\tools\\\\viewer.EXE\",\"size\":10,\"md5\":\"0a\"},{\"processname\":\"C:\\\\Tools\\\\old.exe\",\"size\":11,\"md5\":\"0b\"}]}\n"},
    {"TerminalInfo", "{\"study_terminal_info\":[{\"onlyid\":\"t-2\",\"ip\":\"10.0.0.2\"},{\"onlyid\":\"t-1\",\"ip\":\"10.0.0.1\",\"time\":5,\"type\":2},{\"onlyid\":\"t-2\",\"ip\":\"10.0.0.2\"}]}\n"},
};

// One diff command and the whole text it has to print. The databases' paths are known only while
// the test runs, so both are written with placeholders that Substitute fills in.
struct DiffCase {
    const char* name;
    std::vector<std::string> args;  // @A and @B stand for the two studies
    const char* expected;           // with @A and @B for their paths
};

// Neither path may itself hold @A or @B: every round searches again from the start, so a path
// holding its own placeholder would be replaced without end, and an @B within a would be taken for
// the second study.
std::string Substitute(std::string text, const std::string& a, const std::string& b) {
    // The 2 is the length of the placeholder. With a as /t/a.db, "- only in @A" becomes "- only in
    // /t/a.db".
    for (size_t at; (at = text.find("@A")) != std::string::npos;) text.replace(at, 2, a);
    for (size_t at; (at = text.find("@B")) != std::string::npos;) text.replace(at, 2, b);
    return text;
}

TEST_F(ToolOutputBytesTest, DiffWritesTheSameBytesAsBefore) {
    const std::string a = file("a.db"), b = file("b.db");
    // The two sides must have the same number of entries. The pairs hold pointers to whole arrays,
    // whose type includes the length, and a braced list takes one type only; a table added to just
    // one side would not compile.
    for (const auto& [sides, db] : {std::make_pair(&kSideA, a), std::make_pair(&kSideB, b)}) {
        // The order of the documents and of the items in them is part of the test, because the
        // verbose output shows the ids that the items got on being added. Ids run separately in
        // each table.
        for (const auto& side : *sides) {
            testsupport::WriteFile(file("items.json"), side.document);
            Outcome added = Merovin({"--db", db, "add", side.key, file("items.json")});
            ASSERT_EQ(added.status, 0) << added.err;
        }
    }
    // The first case lists the items themselves, sorted by content and not by id: B:\first by
    // content.bat, id 8, comes before Case.bat, id 4, and capitals sort before small letters. The
    // totals are 2 + 1 + 4 = 7 and 1 + 1 + 4 = 6. The second case swaps the studies, and the
    // columns and totals swap with them. The third compares a study with itself.
    const DiffCase cases[] = {
        {"each way, verbose", {"--db", "@A", "diff", "@B", "-v"},
         "- only in @A\n"
         "+ only in @B\n"
         "TABLE KEY                      -         +\n"
         "TerminalInfo                   2         1\n"
         "  - {\"id\":3,\"industrydata\":\"\",\"industryversion\":\"\",\"ip\":\"10.0.0.1\",\"mac\":\"\",\"onlyid\":\"t-1\",\"os\":\"\",\"osbit\":\"\",\"osversion\":\"\",\"sign\":\"\",\"time\":5,\"type\":2}\n"
         "  - {\"id\":4,\"industrydata\":\"\",\"industryversion\":\"\",\"ip\":\"10.0.0.1\",\"mac\":\"\",\"onlyid\":\"t-1\",\"os\":\"\",\"osbit\":\"\",\"osversion\":\"\",\"sign\":\"\",\"time\":5,\"type\":2}\n"
         "  + {\"id\":3,\"industrydata\":\"\",\"industryversion\":\"\",\"ip\":\"10.0.0.2\",\"mac\":\"\",\"onlyid\":\"t-2\",\"os\":\"\",\"osbit\":\"\",\"osversion\":\"\",\"sign\":\"\",\"time\":0,\"type\":0}\n"
         "WhiteProcess                   1         1\n"
         "  - {\"id\":1,\"md5\":\"0a\",\"processname\":\"C:\\\\Tools\\\\Viewer.exe\",\"size\":10}\n"
         "  + {\"id\":1,\"md5\":\"0a\",\"processname\":\"c:\\\\tools\\\\viewer.EXE\",\"size\":10}\n"
         "RunWinWhiteProcess             0         0\n"
         "CommonWinWhiteProcess          0         0\n"
         "OtherWinWhiteProcess           0         0\n"
         "PublicWhiteProcess             0         0\n"
         "EnterpriseWhiteProcess         0         0\n"
         "NetAccessProcess               0         0\n"
         "NetRule                        0         0\n"
         "UsbStorage                     0         0\n"
         "UsbDevice                      0         0\n"
         "Driver                         0         0\n"
         "Script                         4         4\n"
         "  - {\"fullpath\":\"B:\\\\first by content.bat\",\"id\":8,\"md5\":\"ff\",\"reserve\":0,\"size\":6,\"type\":1}\n"
         "  - {\"fullpath\":\"C:\\\\Scripts\\\\Case.bat\",\"id\":4,\"md5\":\"dd\",\"reserve\":0,\"size\":4,\"type\":1}\n"
         "  - {\"fullpath\":\"C:\\\\Scripts\\\\changed.bat\",\"id\":3,\"md5\":\"cc\",\"reserve\":0,\"size\":3,\"type\":1}\n"
         "  - {\"fullpath\":\"C:\\\\Scripts\\\\removed.bat\",\"id\":2,\"md5\":\"bb\",\"reserve\":0,\"size\":2,\"type\":1}\n"
         "  + {\"fullpath\":\"A:\\\\new first.bat\",\"id\":6,\"md5\":\"hh\",\"reserve\":0,\"size\":8,\"type\":1}\n"
         "  + {\"fullpath\":\"C:\\\\Scripts\\\\added.bat\",\"id\":1,\"md5\":\"gg\",\"reserve\":0,\"size\":7,\"type\":1}\n"
         "  + {\"fullpath\":\"C:\\\\Scripts\\\\changed.bat\",\"id\":4,\"md5\":\"cC\",\"reserve\":0,\"size\":3,\"type\":1}\n"
         "  + {\"fullpath\":\"c:\\\\scripts\\\\CASE.BAT\",\"id\":5,\"md5\":\"dd\",\"reserve\":0,\"size\":4,\"type\":1}\n"
         "7 items only in @A, 6 only in @B\n"},
        {"the other way, counts", {"--db", "@B", "diff", "@A"},
         "- only in @B\n"
         "+ only in @A\n"
         "TABLE KEY                      -         +\n"
         "TerminalInfo                   1         2\n"
         "WhiteProcess                   1         1\n"
         "RunWinWhiteProcess             0         0\n"
         "CommonWinWhiteProcess          0         0\n"
         "OtherWinWhiteProcess           0         0\n"
         "PublicWhiteProcess             0         0\n"
         "EnterpriseWhiteProcess         0         0\n"
         "NetAccessProcess               0         0\n"
         "NetRule                        0         0\n"
         "UsbStorage                     0         0\n"
         "UsbDevice                      0         0\n"
         "Driver                         0         0\n"
         "Script                         4         4\n"
         "6 items only in @B, 7 only in @A\n"},
        {"itself", {"--db", "@A", "diff", "@A", "-v"},
         "- only in @A\n"
         "+ only in @A\n"
         "TABLE KEY                      -         +\n"
         "TerminalInfo                   0         0\n"
         "WhiteProcess                   0         0\n"
         "RunWinWhiteProcess             0         0\n"
         "CommonWinWhiteProcess          0         0\n"
         "OtherWinWhiteProcess           0         0\n"
         "PublicWhiteProcess             0         0\n"
         "EnterpriseWhiteProcess         0         0\n"
         "NetAccessProcess               0         0\n"
         "NetRule                        0         0\n"
         "UsbStorage                     0         0\n"
         "UsbDevice                      0         0\n"
         "Driver                         0         0\n"
         "Script                         0         0\n"
         "no differences\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args;
        for (const auto& arg : c.args) args.push_back(Substitute(arg, a, b));
        Outcome run = Merovin(args);
        // diff ends with 0 whether or not it finds differences, so the status tells only that the
        // comparison was made.
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, Substitute(c.expected, a, b));
    }
}

// add picks the slot and counts the items from the document's structure;
// every shape of document (comments, nesting, a root member given twice,
// escapes, texts that do not parse) gets the answer it got before.
TEST_F(ToolOutputBytesTest, AddCountsAndRefusesDocumentsAsBefore) {
    // Each case is run on a study of its own, so the row count that add reports is the number of
    // items it took from this one document.
    struct Case {
        const char* document;
        // An empty list succeeds with 0 items, whereas a document without the root member fails.
        int status;
        // The wording follows the number: "1 item" and "1 row", but "0 items" and "2 items". A
        // refused document prints nothing here.
        const char* out;
        // The call it names shows which way add went. A document that parses with one object under
        // the root member goes to AddScript; a list, a missing member, a text value or a document
        // that does not parse goes to AddScriptList.
        const char* firstErrorLine;  // @DB and @FILE for the study and the document
    };
    const Case cases[] = {
        {"{\"study_script\":[{\"fullpath\":\"a\"},{\"fullpath\":\"b\"}]}",
         0, "added 2 items to Script (2 rows now)\n", ""},
        {" // lead\n{ /* c */ \"study_script\" : [ {\"fullpath\":\"a\", \"x\":[1,{\"y\":\"]\"}]} , // n\n {\"fullpath\":\"b\\\"}\"} ] }",
         0, "added 2 items to Script (2 rows now)\n", ""},
        {"{\"study_script\":{\"fullpath\":\"one\"}}",
         0, "added 1 item to Script (1 row now)\n", ""},
        {"{\"study_script\":[]}",
         0, "added 0 items to Script (0 rows now)\n", ""},
        {"{\"other\":1}",
         1, "", "merovin: AddScriptList failed on @DB: STUDY_ERR_JSON (the JSON text did not convert) for @FILE"},
        {"{}",
         1, "", "merovin: AddScriptList failed on @DB: STUDY_ERR_JSON (the JSON text did not convert) for @FILE"},
        {"{\"study_script\":[{\"fullpath\":\"a\"}],\"study_script\":{\"fullpath\":\"z\"}}",
         0, "added 1 item to Script (1 row now)\n", ""},
        {"{\"study_script\":{\"fullpath\":\"z\"},\"study_script\":[{\"fullpath\":\"a\"},{\"fullpath\":\"b\"},{\"fullpath\":\"c\"}]}",
         0, "added 3 items to Script (3 rows now)\n", ""},
        {"{\"study\\u005fscript\":[{\"fullpath\":\"a\"}]}",
         0, "added 1 item to Script (1 row now)\n", ""},
        {"{\"study_script\":[{\"fullpath\":\"a\"},]}",
         1, "", "merovin: AddScriptList failed on @DB: STUDY_ERR_JSON (the JSON text did not convert) for @FILE"},
        {"{\"study_script\":[{\"fullpath\":\"a\"}]} trailing junk",
         0, "added 1 item to Script (1 row now)\n", ""},
        {"{\"study_script\":[{\"fullpath\":\"a\"},{\"size\":\"big\"}]}",
         1, "", "merovin: AddScriptList failed on @DB: STUDY_ERR_JSON (the JSON text did not convert) for @FILE"},
        {"{\"study_script\":{\"fullpath\":\"a\",\"size\":\"big\"}}",
         1, "", "merovin: AddScript failed on @DB: STUDY_ERR_JSON (the JSON text did not convert) for @FILE"},
        {"{\"study_script\":[{\"fullpath\":\"a\"}",
         1, "", "merovin: AddScriptList failed on @DB: STUDY_ERR_JSON (the JSON text did not convert) for @FILE"},
        {"{\"study_script\":{\"fullpath\":\"a\"}",
         1, "", "merovin: AddScriptList failed on @DB: STUDY_ERR_JSON (the JSON text did not convert) for @FILE"},
        {"{\"study_script\":[1,2]}",
         1, "", "merovin: AddScriptList failed on @DB: STUDY_ERR_JSON (the JSON text did not convert) for @FILE"},
        {"{\"study_script\":[null,{\"fullpath\":\"n\"}]}",
         0, "added 2 items to Script (2 rows now)\n", ""},
        {"{\"study_script\":\"text\"}",
         1, "", "merovin: AddScriptList failed on @DB: STUDY_ERR_JSON (the JSON text did not convert) for @FILE"},
        {"[{\"fullpath\":\"a\"}]",
         1, "", "merovin: AddScriptList failed on @DB: STUDY_ERR_JSON (the JSON text did not convert) for @FILE"},
        // A byte-order mark is skipped, as import and fleet push skip it.
        {"\357\273\277{\"study_script\":[{\"fullpath\":\"bom\"}]}",
         0, "added 1 item to Script (1 row now)\n", ""},
        {"{\"study_script\":[{\"fullpath\":\"a\", \"size\": 1e2, \"type\": -0.0, \"reserve\": true}]}",
         0, "added 1 item to Script (1 row now)\n", ""},
        {"{\"study_script\":{\"fullpath\":\"a\"} /* unterminated",
         1, "", "merovin: AddScriptList failed on @DB: STUDY_ERR_JSON (the JSON text did not convert) for @FILE"},
    };
    // Numbers the databases add1.db, add2.db and so on; the document file is written over each
    // time.
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.document);
        const std::string db = file("add" + std::to_string(++n) + ".db");
        const std::string document = file("document.json");
        testsupport::WriteFile(document, c.document);
        Outcome run = Merovin({"--db", db, "add", "Script", document});
        // EXPECT and not ASSERT, so that one wrong answer does not keep the remaining documents
        // from being tried.
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.out, c.out);
        std::string expected = c.firstErrorLine;
        // 3 and 5 are the lengths of @DB and @FILE. As in Substitute, the paths must not hold the
        // placeholders themselves.
        for (size_t at; (at = expected.find("@DB")) != std::string::npos;) expected.replace(at, 3, db);
        for (size_t at; (at = expected.find("@FILE")) != std::string::npos;) expected.replace(at, 5, document);
        // Only the first line is compared; whatever the tool prints after it is left open. Without
        // a newline find gives npos and substr takes the whole text, so after a success this
        // checks that nothing was printed as an error.
        EXPECT_EQ(run.err.substr(0, run.err.find('\n')), expected);
    }
}

// The demo study (examples/) as the earlier tool listed and exported it; a
// table added since, at the end of the slots, is empty at the end of both.
TEST_F(ToolOutputBytesTest, ListAndExportOfEveryTableWriteTheSameBytesAsBefore) {
    const std::string expected = std::string(testsupport::kSourceDir) + "/tests/tool/expected/";
    // Only expectedLists is read from the file; lists starts empty and collects the output of one
    // list command per table.
    std::string lists, expectedLists = testsupport::ReadFile(expected + "demo_lists.txt");
    std::string expectedBundle = testsupport::ReadFile(expected + "demo_bundle.json");
    // The order of the tables matters, as their lists are joined into one text and compared as a
    // whole.
    for (const auto& table : testsupport::StudyTables()) {
        Outcome run = Merovin({"--db", demo(), "list", table.key});
        ASSERT_EQ(run.status, 0) << run.err;
        lists += run.out;
        // The line break and quote in front make this match a table's own heading at the start of
        // a line; a text inside an item cannot hold a raw line break in the exported JSON.
        const std::string key = std::string("\n\"") + table.key + "\":[";
        // A table that the stored bundle already names is in the stored lists as well, so nothing
        // is added for it.
        if (expectedBundle.find(key) != std::string::npos) continue;
        // What list prints for a table without items: the root member with null, not an empty
        // list.
        expectedLists += std::string("{\"") + table.rootKey + "\":null}\n";
        // Put in just before the last four characters, the line break, two braces and line break
        // that close the bundle. An ending of ] and those four becomes ], then a new line "KEY":[]
        // and the same four. Several new tables follow each other in table order.
        expectedBundle.insert(expectedBundle.size() - std::string("\n}}\n").size(), "," + key + "]");
    }
    // Lines for new tables were added at the end of the expected text, while lists follows the
    // table order, so the two agree only if new tables come after all the stored ones.
    EXPECT_EQ(lists, expectedLists);
    EXPECT_EQ(Export(demo()), expectedBundle);
}

}  // namespace
}  // namespace tooltest
