// tables, count, list, add, clear, delete on the demo study.
#include "tool_runner.h"

#include "support/library_host.h"
#include "support/table_api.h"

#include <filesystem>
#include <sstream>

namespace tooltest {
namespace {

using ToolItemsTest = ToolTest;

// Splits at newlines and drops them. A newline at the very end adds no empty line, so "a\nb\n"
// gives two lines, while blank lines in between are kept and empty text gives none.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST_F(ToolItemsTest, TablesListsEveryTableWithItsSqlTableAndRowCountInColumns) {
    Outcome run = Merovin({"--db", demo(), "tables"});
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<std::string> lines = Lines(run.out);
    // One line more than there are tables, for the header. This is an ASSERT because the loop
    // below reads lines[i + 1] without a check of its own.
    ASSERT_EQ(lines.size(), testsupport::StudyTables().size() + 1) << run.out;
    // The header fixes the column that the SQL table names of the rows are compared with.
    const size_t sqlColumn = lines[0].find("SQL TABLE");
    ASSERT_NE(sqlColumn, std::string::npos) << lines[0];
    for (size_t i = 0; i < testsupport::StudyTables().size(); ++i) {
        const auto& table = testsupport::StudyTables()[i];
        const std::string& line = lines[i + 1];
        std::istringstream words(line);
        std::string key, sql;
        // No count can be -1, so a line that ends after its second word fails the comparison below
        // instead of passing as an empty table.
        int rows = -1;
        words >> key >> sql >> rows;
        EXPECT_EQ(key, table.key);
        EXPECT_EQ(sql, table.sqlTable);
        EXPECT_EQ(rows, ExampleItems(table.key)) << table.key;
        EXPECT_EQ(line.find(table.sqlTable), sqlColumn) << "the SQL tables stand in one column:\n" << run.out;
        // A row as long as the header ends where the header ends, which lines up the counts
        // whatever their number of digits.
        EXPECT_EQ(line.size(), lines[0].size()) << "the counts end in one column:\n" << run.out;
    }
}

TEST_F(ToolItemsTest, ListHandsOutTheLibrarysDocumentByteForByte) {
    testsupport::LibraryHost host;
    std::vector<std::string> direct;
    {
        // The inner block ends the library's hold on the study before the tool is run on the same
        // file. host is declared outside it and so outlives the study.
        testsupport::OpenedStudy study(host, demo());
        ASSERT_TRUE(study.opened);
        for (const auto& table : testsupport::StudyTables())
            direct.push_back(testsupport::ListText(study.study, testsupport::ApiOf(table.key)));
    }
    // direct was filled in the order of StudyTables(), so the same index picks the same table. The
    // whole output is compared, including its final newline.
    for (size_t i = 0; i < testsupport::StudyTables().size(); ++i) {
        Outcome run = Merovin({"--db", demo(), "list", testsupport::StudyTables()[i].key});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, direct[i]) << testsupport::StudyTables()[i].key;
    }
    // Non-ASCII names travel as their UTF-8 bytes, not as \u escapes.
    EXPECT_NE(direct.back().find("报警导出.vbs"), std::string::npos) << direct.back();

    Outcome cleared = Merovin({"--db", demo(), "clear", "Script"});
    ASSERT_EQ(cleared.status, 0) << cleared.err;
    // An emptied table is written as null, not as an empty array, and the member name stays.
    EXPECT_EQ(Merovin({"--db", demo(), "list", "Script"}).out, "{\"study_script\":null}\n");
}

// A table of up to 1,000 items is read on the study itself, one statement;
// only a larger one is copied first (the copy goes under TMPDIR, which here
// cannot hold one). Either way the text is the list's.
TEST_F(ToolItemsTest, ListCopiesTheStudyOnlyForATableOfMoreThanAThousandItems) {
    // The folder is not created, so a run that needs a temporary copy must fail while one that
    // reads the study directly does not notice. The path is quoted because the setting is handed
    // over as shell text.
    const RunOptions noCopy("TMPDIR=" + Quote(file("no-such-folder")));
    // The reference text, read with the usual TMPDIR.
    const std::string scripts = Merovin({"--db", demo(), "list", "Script"}).out;
    Outcome small = Merovin({"--db", demo(), "list", "Script"}, noCopy);
    EXPECT_EQ(small.status, 0) << small.err;
    EXPECT_EQ(small.out, scripts);

    struct Case {
        int items;
        bool copied;
    };
    // The two sides of the limit: 1,000 items are still read in place, 1,001 are the first to need
    // a copy.
    for (const Case c : {Case{1000, false}, Case{1001, true}}) {
        // Each size gets a study of its own, so the second holds 1,001 rows and not 2,001.
        const std::string study = file("tables-" + std::to_string(c.items) + ".db");
        std::string document = "{\"study_script\":[";
        // The comma goes before every item but the first. Four backslashes here are two in the
        // JSON and one in the stored value, so item 0 is C:\s0.cmd.
        for (int i = 0; i < c.items; ++i)
            document += std::string(i ? "," : "") + "{\"fullpath\":\"C:\\\\s" + std::to_string(i) + ".cmd\"}";
        testsupport::WriteFile(file("items.json"), document + "]}");
        ASSERT_EQ(Merovin({"--db", study, "add", "Script", file("items.json")}).status, 0);
        // This run has a usable TMPDIR and must succeed for both sizes. It shows that the study
        // itself is good, so a failure of the next run can only come from the missing folder, and
        // it gives the text to compare with.
        Outcome copied = Merovin({"--db", study, "list", "Script"});
        ASSERT_EQ(copied.status, 0) << copied.err;
        EXPECT_EQ(ParseJson(copied.out)["study_script"].size(), static_cast<unsigned>(c.items));
        Outcome listed = Merovin({"--db", study, "list", "Script"}, noCopy);
        // 1,001 items must fail without a place for the copy, and 1,000 must not.
        EXPECT_EQ(listed.status, c.copied ? 1 : 0) << c.items << ": " << listed.err;
        if (c.copied) EXPECT_NE(listed.err.find("cannot make a private temporary file"), std::string::npos) << listed.err;
        else EXPECT_EQ(listed.out, copied.out) << c.items;
    }
}

TEST_F(ToolItemsTest, ListShowsOnePageAndIndentsForAPerson) {
    // Page 2 of 5 skips (2 - 1) * 5 = 5 rows, so it holds the sixth to the tenth. The ids 6 and 10
    // below rely on the demo's rows being numbered from 1 without gaps.
    Outcome page = Merovin({"--db", demo(), "list", "WhiteProcess", "--page", "2", "--page-size", "5"});
    ASSERT_EQ(page.status, 0) << page.err;
    Json::Value items = ParseJson(page.out)["study_whiteprocess"];
    ASSERT_EQ(items.size(), 5u) << page.out;
    EXPECT_EQ(items[0]["id"].asInt(), 6);
    EXPECT_EQ(items[4]["id"].asInt(), 10);

    Outcome sizeOnly = Merovin({"--db", demo(), "list", "WhiteProcess", "--page-size", "3"});
    EXPECT_EQ(ParseJson(sizeOnly.out)["study_whiteprocess"].size(), 3u) << "--page-size alone reads page 1";

    // A page past the end is not an error: the status is 0 and the list is null, just as for an
    // empty table.
    Outcome past = Merovin({"--db", demo(), "list", "WhiteProcess", "--page", "99"});
    EXPECT_EQ(past.status, 0) << past.err;
    EXPECT_EQ(past.out, "{\"study_whiteprocess\":null}\n");

    Outcome compact = Merovin({"--db", demo(), "list", "UsbStorage"});
    Outcome pretty = Merovin({"--db", demo(), "list", "UsbStorage", "--pretty"});
    ASSERT_EQ(pretty.status, 0) << pretty.err;
    // Comparing the parsed values shows that --pretty changes the layout and not the content; the
    // checks after it look at the layout alone.
    EXPECT_EQ(ParseJson(pretty.out), ParseJson(compact.out));
    EXPECT_GT(Lines(pretty.out).size(), 10u) << pretty.out;
    EXPECT_NE(pretty.out.find("\n  "), std::string::npos) << pretty.out;
    EXPECT_NE(pretty.out.find("维护U盘"), std::string::npos) << "UTF-8 stays readable:\n" << pretty.out;
}

TEST_F(ToolItemsTest, AddSendsListDocumentsToAddListAndItemDocumentsToAdd) {
    // An array under the member makes a list document, a single object makes an item document. The
    // form of the JSON decides, as the command line is the same for both.
    const std::string list = file("list.json");
    testsupport::WriteFile(list, R"({"study_script":[{"fullpath":"C:\\Scripts\\a.cmd","size":10},
                                                     {"fullpath":"C:\\Scripts\\b.cmd","size":20}]})");
    Outcome fromFile = Merovin({"--db", demo(), "add", "Script", list});
    EXPECT_EQ(fromFile.status, 0) << fromFile.err;
    // The row counts in the messages build on each other: the list brings the table to scripts + 2
    // and the item from standard input to scripts + 3, so the order of these runs matters.
    const int scripts = ExampleItems("Script");
    EXPECT_EQ(fromFile.out, "added 2 items to Script (" + std::to_string(scripts + 2) + " rows now)\n");

    const std::string item = file("item.json");
    testsupport::WriteFile(item, R"({"study_script":{"fullpath":"C:\\Scripts\\c.cmd","md5":"00ff"}})");
    // The path "-" makes add read standard input, which the second run option feeds from the item
    // file.
    Outcome fromStdin = Merovin({"--db", demo(), "add", "Script", "-"}, {"", item});
    EXPECT_EQ(fromStdin.status, 0) << fromStdin.err;
    EXPECT_EQ(fromStdin.out, "added 1 item to Script (" + std::to_string(scripts + 3) + " rows now)\n");

    Json::Value items = ParseJson(Merovin({"--db", demo(), "list", "Script"}).out)["study_script"];
    ASSERT_EQ(items.size(), static_cast<unsigned>(scripts + 3));
    // The index counts from 0, so scripts + 2 is the last of scripts + 3 items. With 4 scripts at
    // first there would be 7, the new one at index 6. This also shows that added rows are listed
    // last.
    EXPECT_EQ(items[scripts + 2]["fullpath"].asString(), "C:\\Scripts\\c.cmd");
    EXPECT_EQ(items[scripts + 2]["md5"].asString(), "00ff");

    // A new study is made where none exists.
    Outcome fresh = Merovin({"--db", file("new.db"), "add", "Script", item});
    EXPECT_EQ(fresh.status, 0) << fresh.err;
    // A count of one takes the singular, both for the item and for the row.
    EXPECT_EQ(fresh.out, "added 1 item to Script (1 row now)\n");
}

TEST_F(ToolItemsTest, RejectedJsonNamesTheResultCodeAndWhy) {
    struct Case {
        const char* document;
        const char* slot;
        const char* why;  // the converter's logged message, or the tool's own finding
    };
    // The first document has a good item before the bad one, so it also shows that a list is
    // refused whole. Where the member is missing or the text cannot be parsed, the list call is
    // the one named.
    const Case cases[] = {
        {R"({"study_whiteprocess":[{"processname":"a.exe"},{"size":"12"}]})", "AddWhiteProcessList",
         "ConvJsonToListObject Err = Value is not convertible to Int64."},
        {R"({"study_whiteprocess":{"processname":{"nested":1}}})", "AddWhiteProcess",
         "ConvJsonToObject Err = Type is not convertible to string"},
        {R"({"study_netaccess":[{"processname":"a.exe"}]})", "AddWhiteProcessList",
         "no member \"study_whiteprocess\" (it has \"study_netaccess\")"},
        {R"({"study_whiteprocess":[{"processname":"a.exe"})", "AddWhiteProcessList", "the text is not JSON"},
        {"", "AddWhiteProcessList", "the text is not JSON"},
    };
    for (const auto& c : cases) {
        const std::string input = file("bad.json");
        testsupport::WriteFile(input, c.document);
        Outcome run = Merovin({"--db", demo(), "add", "WhiteProcess", input});
        EXPECT_EQ(run.status, 1) << c.document;
        // The words after the slot matter: "AddWhiteProcess failed on" does not occur in
        // "AddWhiteProcessList failed on", so the search tells the two calls apart.
        EXPECT_NE(run.err.find(std::string(c.slot) + " failed on " + demo() + ": STUDY_ERR_JSON"), std::string::npos)
            << run.err;
        EXPECT_NE(run.err.find(c.why), std::string::npos) << run.err;
        // Checked after each document, so the cases can share one study without the result of one
        // affecting the next.
        EXPECT_EQ(Merovin({"--db", demo(), "count", "WhiteProcess"}).out,
                  std::to_string(ExampleItems("WhiteProcess")) + "\n")
            << "nothing of a rejected document is stored: " << c.document;
    }
}

TEST_F(ToolItemsTest, AnAddThatFailsPartWayKeepsNothingOfTheDocument) {
    // 20,000 scripts (about 2 MB of rows) into a study that may grow by only
    // 512 KB: the store fails part way through the document.
    std::string document = "{\"study_script\":[";
    for (int i = 0; i < 20000; ++i)
        document += std::string(i ? "," : "") + "{\"fullpath\":\"C:\\\\Scripts\\\\job" + std::to_string(i) +
                    ".ps1\",\"md5\":\"0123456789abcdef0123456789abcdef\",\"size\":" + std::to_string(i) + "}";
    document += "]}";
    testsupport::WriteFile(file("many.json"), document);
    const std::string scripts = std::to_string(ExampleItems("Script")) + "\n";
    // In bytes: the study's present size plus 524,288. The limit holds for each file the tool
    // writes, not for their sum. A signal that is ignored stays ignored across exec, so the trap
    // set in the shell still works in the tool.
    const std::string limit = std::to_string(testsupport::ReadFile(demo()).size() + 512 * 1024);
    // SIGXFSZ ignored: a write past the limit fails with EFBIG instead of killing the tool.
    Outcome run = Merovin({"--db", demo(), "add", "Script", file("many.json")},
                          {"", "", "trap '' XFSZ; exec prlimit --fsize=" + limit});
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_NE(run.err.find("nothing of the document was kept: the study is as it was"), std::string::npos) << run.err;
    // Counted in a new run without the limit, so it reads what is really left in the file.
    EXPECT_EQ(Merovin({"--db", demo(), "count", "Script"}).out, scripts);

    // The same document goes in once the limit is gone, which proves that the limit caused the
    // failure and that the study can still be written. Exactly 20,000 more rows means that no row
    // of the first attempt remained.
    Outcome unlimited = Merovin({"--db", demo(), "add", "Script", file("many.json")});
    EXPECT_EQ(unlimited.status, 0) << unlimited.err;
    EXPECT_EQ(Merovin({"--db", demo(), "count", "Script"}).out, std::to_string(ExampleItems("Script") + 20000) + "\n");
}

TEST_F(ToolItemsTest, ARefusedFirstWriteLeavesNoNewStudyBehind) {
    testsupport::WriteFile(file("zero.json"), "{\"study_script\":[{\"fullpath\":\"a\\u0000b.bat\",\"size\":1}]}");
    testsupport::WriteFile(file("bad.bundle"), "{\"study_terminal_info\":[");
    const struct {
        const char* what;
        std::vector<std::string> args;
    } cases[] = {
        {"add of a refused document", {"add", "Script", file("zero.json")}},
        {"import of a cut bundle", {"import", file("bad.bundle")}},
    };
    for (const auto& c : cases) {
        // Adds the name of the case to any failure inside the loop.
        SCOPED_TRACE(c.what);
        // Both cases use the same path. The second one tests the making of a new study only
        // because the first must have left nothing there.
        const std::string fresh = file("fresh.db");
        std::vector<std::string> args = {"--db", fresh};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Outcome run = Merovin(args);
        EXPECT_EQ(run.status, 1) << run.out << run.err;
        EXPECT_FALSE(std::filesystem::exists(fresh)) << run.err;
        // SQLite keeps its rollback journal beside the database under this name. One left behind
        // could be taken for the journal of a study made later at the same path.
        EXPECT_FALSE(std::filesystem::exists(fresh + "-journal"));
    }
    // A study that was there before stays, empty as it was.
    const std::string kept = file("kept.db");
    // A real add followed by clear gives a study that exists but has no scripts. The refused add
    // must then tell it from a file it has just made itself: having no rows is no reason to remove
    // it.
    ASSERT_EQ(Merovin({"--db", kept, "add", "Script", std::string(testsupport::kSourceDir) + "/examples/Script.json"})
                  .status, 0);
    ASSERT_EQ(Merovin({"--db", kept, "clear", "Script"}).status, 0);
    EXPECT_EQ(Merovin({"--db", kept, "add", "Script", file("zero.json")}).status, 1);
    EXPECT_TRUE(std::filesystem::exists(kept));
}

TEST_F(ToolItemsTest, ClearAndDeleteRemoveRowsAndSayWhatTheyDid) {
    Outcome removed = Merovin({"--db", demo(), "delete", "UsbDevice", "2"});
    EXPECT_EQ(removed.status, 0) << removed.err;
    EXPECT_EQ(removed.out, "deleted row 2 from UsbDevice\n");
    Json::Value items = ParseJson(Merovin({"--db", demo(), "list", "UsbDevice"}).out)["study_usb_device"];
    // One row fewer, and the loop below shows that the missing one is id 2 and not just some row.
    ASSERT_EQ(items.size(), static_cast<unsigned>(ExampleItems("UsbDevice") - 1));
    for (const auto& item : items) EXPECT_NE(item["id"].asInt(), 2);

    // The table name is accepted in lower case, while the message gives its usual spelling.
    // Deleting an id that is already gone is an error with status 1, so a script can notice that
    // nothing happened.
    Outcome again = Merovin({"--db", demo(), "delete", "usbdevice", "2"});
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.err.find("UsbDevice has no row with id 2; nothing was deleted"), std::string::npos) << again.err;

    Outcome cleared = Merovin({"--db", demo(), "clear", "Driver"});
    EXPECT_EQ(cleared.status, 0) << cleared.err;
    // The number reported is that of the rows the table held before, so it must equal the demo's
    // full count.
    EXPECT_EQ(cleared.out, "cleared Driver (" + std::to_string(ExampleItems("Driver")) + " rows deleted)\n");
    EXPECT_EQ(Merovin({"--db", demo(), "count", "Driver"}).out, "0\n");
    EXPECT_EQ(Merovin({"--db", demo(), "count", "Script"}).out, std::to_string(ExampleItems("Script")) + "\n")
        << "clear empties only the table named";
}

}  // namespace
}  // namespace tooltest
