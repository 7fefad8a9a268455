// export and import: the bundle's round trip, signing, and all-or-nothing import.
#include "tool_runner.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <sstream>

namespace tooltest {
namespace {

using ToolBundleTest = ToolTest;

// Runs the merovin tool on study databases and compares what it prints, its exit status and the
// bundles it writes. Most tests take an export as text, import it or an altered copy, and export
// again: equal text shows that nothing was lost, or that a refused import changed nothing.
// Equality holds for a fresh or emptied study because ids are given anew from 1 on import. The
// second argument of Merovin carries, in order, environment assignments, a file for standard input
// and shell text to run ahead of the tool.
const std::string kKey = "MEROVIN_BUNDLE_KEY=line3-shared-secret";

// Uses lstat, which looks at the link itself, so a dangling link counts too and a missing path
// gives false.
bool IsSymlink(const std::string& path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

// True for a FIFO at the path itself; a link that leads to one gives false, as lstat does not
// follow it.
bool IsFifo(const std::string& path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0 && S_ISFIFO(info.st_mode);
}

// Changes the first occurrence only. A missing text fails the test and comes back unchanged, so a
// case meant to alter a bundle cannot pass by altering nothing.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
    size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

TEST_F(ToolBundleTest, ExportImportExportGivesTheSameBundle) {
    const std::string bundle = Export(demo());
    Json::Value root = ParseJson(bundle);
    EXPECT_EQ(root["format"], "merovin-study");
    EXPECT_EQ(root["version"], 1);
    // Every table is expected in the bundle, including one without items.
    ASSERT_EQ(root["tables"].size(), testsupport::StudyTables().size());
    std::string listed;
    for (const auto& table : testsupport::StudyTables()) {
        const Json::Value& items = root["tables"][table.key];
        ASSERT_EQ(items.size(), static_cast<unsigned>(ExampleItems(table.key))) << table.key;
        // The demo's ids run from 1 without gaps, which the comparison with a fresh import below
        // depends on.
        for (Json::ArrayIndex i = 0; i < items.size(); ++i) EXPECT_EQ(items[i]["id"].asInt(), static_cast<int>(i + 1));
        listed += Merovin({"--db", demo(), "list", table.key}).out;
    }
    // One item to a line, each exactly the library's own text of the item.
    int itemLines = 0;
    std::istringstream lines(bundle);
    for (std::string line; std::getline(lines, line);) {
        // Item lines open with a brace and a quote, but so does the bundle's first line, hence the
        // second condition.
        if (line.rfind("{\"", 0) != 0 || line.rfind("{\"format\"", 0) == 0) continue;
        // Each item but the last of its table ends in a comma that belongs to the array, not to
        // the item's own text.
        if (line.back() == ',') line.pop_back();
        EXPECT_NE(listed.find(line), std::string::npos) << line;
        ++itemLines;
    }
    // Guards the loop above: if the layout changed and no line passed the filter, its checks would
    // pass without looking at an item.
    EXPECT_EQ(itemLines, TotalExampleItems());

    const std::string saved = file("study.bundle.json");
    Outcome exported = Merovin({"--db", demo(), "export", saved});
    EXPECT_EQ(exported.status, 0) << exported.err;
    EXPECT_EQ(exported.out, "exported " + std::to_string(TotalExampleItems()) + " items to " + saved + " (unsigned)\n");
    EXPECT_EQ(testsupport::ReadFile(saved), bundle);
    // The name with this suffix is where an export could leave unfinished output; a successful one
    // must leave nothing there.
    EXPECT_FALSE(testsupport::FileExists(saved + ".merovin-partial"));

    Outcome imported = Merovin({"--db", file("fresh.db"), "import", saved});
    EXPECT_EQ(imported.status, 0) << imported.err;
    const std::string total = std::to_string(TotalExampleItems());
    EXPECT_EQ(imported.out, "imported " + total + " items into " + file("fresh.db") + ": " + total + " rows added\n");
    EXPECT_NE(imported.err.find("not verified"), std::string::npos) << imported.err;
    EXPECT_EQ(Export(file("fresh.db")), bundle) << "a fresh study numbers the items as the bundle does";

    // With no file named, import reads the bundle from standard input, here fed from the saved
    // one.
    Outcome fromStdin = Merovin({"--db", file("fresh2.db"), "import"}, {"", saved});
    EXPECT_EQ(fromStdin.status, 0) << fromStdin.err;
    EXPECT_EQ(Export(file("fresh2.db")), bundle);
}

TEST_F(ToolBundleTest, ExportCrossesPageBoundariesWithoutLosingOrRepeatingItems) {
    // The tool reads 2000 rows to a page: a table of 4000 ends on a full page,
    // one of 4001 on a page of one.
    for (int rows : {4000, 4001}) {
        std::string bundle = "{\"format\":\"merovin-study\",\"version\":1,\"tables\":{";
        for (const auto& table : testsupport::StudyTables()) {
            // The bundle is compared byte for byte with the tool's export, so it is built in that
            // layout: a comma ends the line before every table except the first, and tables
            // without items are written as [].
            bundle += std::string(table.key == testsupport::StudyTables()[0].key ? "\n\"" : ",\n\"") + table.key + "\":[";
            if (std::string(table.key) != "PublicWhiteProcess") {
                bundle += "]";
                continue;
            }
            // Ids count up from 1 and the members stand in alphabetical order, as the export
            // writes them; another order would fail the comparison though the data were the same.
            for (int id = 1; id <= rows; ++id)
                bundle += std::string(id == 1 ? "\n" : ",\n") + "{\"id\":" + std::to_string(id) +
                          ",\"md5\":\"d41d8cd98f00b204e9800998ecf8427e\",\"processname\":\"C:\\\\bin\\\\tool" +
                          std::to_string(id) + ".exe\",\"size\":" + std::to_string(id * 1024) + "}";
            bundle += "\n]";
        }
        bundle += "\n}}\n";
        const std::string input = file("rows.json");
        const std::string db = file("rows" + std::to_string(rows) + ".db");
        testsupport::WriteFile(input, bundle);
        Outcome imported = Merovin({"--db", db, "import", input});
        ASSERT_EQ(imported.status, 0) << imported.err;
        // Comparing the whole text catches a row dropped or read twice at a page's edge, as well
        // as rows out of order.
        EXPECT_EQ(Export(db), bundle) << rows << " rows";
    }
}

TEST_F(ToolBundleTest, ImportAssignsIdsAnewAndKeepsEveryMember) {
    // Leaves a gap at the start of the table, so the demo's ids begin at 2 and the copy's cannot
    // match them.
    ASSERT_EQ(Merovin({"--db", demo(), "delete", "NetRule", "1"}).status, 0);
    const std::string bundle = Export(demo());
    testsupport::WriteFile(file("gap.json"), bundle);
    ASSERT_EQ(Merovin({"--db", file("copy.db"), "import", file("gap.json")}).status, 0);

    Json::Value rules = ParseJson(Export(file("copy.db")))["tables"]["NetRule"];
    ASSERT_EQ(rules.size(), static_cast<unsigned>(ExampleItems("NetRule") - 1));
    EXPECT_EQ(rules[0]["id"].asInt(), 1) << "the copy numbers from 1 where the original starts at 2";
    EXPECT_NE(Export(file("copy.db")), bundle);
    // The diff goes by the items' contents: the ids differ between the two studies, yet it must
    // report nothing.
    Outcome diff = Merovin({"--db", demo(), "diff", file("copy.db")});
    EXPECT_EQ(diff.status, 0) << diff.err;
    EXPECT_NE(diff.out.find("no differences"), std::string::npos) << diff.out;
}

TEST_F(ToolBundleTest, ImportAddsToAStudyAndReplaceEmptiesItFirst) {
    const std::string bundle = file("demo.bundle.json");
    testsupport::WriteFile(bundle, Export(demo()));
    const std::string other = file("other.db");
    testsupport::WriteFile(file("one.json"), R"({"study_driver":{"fullpath":"C:\\x.sys","size":1}})");
    ASSERT_EQ(Merovin({"--db", other, "add", "Driver", file("one.json")}).status, 0);

    ASSERT_EQ(Merovin({"--db", other, "import", bundle}).status, 0);
    // Without --replace the driver added above stays beside the imported ones, hence one more than
    // the examples.
    EXPECT_EQ(Merovin({"--db", other, "count", "Driver"}).out, std::to_string(ExampleItems("Driver") + 1) + "\n");

    Outcome replaced = Merovin({"--db", other, "import", bundle, "--replace"});
    EXPECT_EQ(replaced.status, 0) << replaced.err;
    // The bundle was already imported once, so equal text shows both that the old rows went and
    // that numbering began again at 1.
    EXPECT_EQ(Export(other), testsupport::ReadFile(bundle));
}

TEST_F(ToolBundleTest, SignedBundlesVerifyAndTamperedOnesAreRefused) {
    const std::string signedText = Export(demo(), kKey);
    const std::string plainText = Export(demo());
    // The plain one with the study and export time before "tables" and a MAC member at its end.
    std::string unheaded = signedText;
    // Both texts are the same up to this position. In the signed one the study and export time
    // follow here, so erasing up to its "tables" takes out just that header.
    const size_t headerAt = plainText.find(",\"tables\":{");
    unheaded.erase(headerAt, unheaded.find(",\"tables\":{") - headerAt);
    EXPECT_NE(signedText.find(",\"study\":\"7c2e9a4e-"), std::string::npos) << signedText.substr(0, 200);
    // Leaves out the plain text's last two characters, the closing brace and the newline, because
    // the signed text has its MAC member in their place.
    ASSERT_EQ(unheaded.compare(0, plainText.size() - 2, plainText, 0, plainText.size() - 2), 0)
        << "a signed bundle is the plain one with its header and a MAC member at its end";
    EXPECT_NE(signedText.find(",\"mac\":\"hmac-sha256:"), std::string::npos)
        << signedText.substr(signedText.size() - 100);
    const std::string signedFile = file("signed.json");
    testsupport::WriteFile(signedFile, signedText);

    Outcome verified = Merovin({"--db", file("ok.db"), "import", signedFile}, {kKey, ""});
    EXPECT_EQ(verified.status, 0) << verified.err;
    const std::string total = std::to_string(TotalExampleItems());
    EXPECT_EQ(verified.out,
              "imported " + total + " items into " + file("ok.db") + ": " + total +
                  " rows added (bundle MAC verified)\n");
    EXPECT_EQ(Export(file("ok.db")), plainText);

    // The MAC's hex digits match in either case.
    std::string upper = signedText;
    // The MAC is the last member, so searching from the end finds it even if an item's text should
    // contain the same prefix.
    const size_t hex = upper.rfind("hmac-sha256:") + std::string("hmac-sha256:").size();
    // An HMAC-SHA256 is 32 bytes, written as 64 hex digits.
    for (size_t i = hex; i < hex + 64; ++i)
        upper[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(upper[i])));
    // Digits without a letter would make the upper-case text the same as the original, and the
    // import after it would prove nothing.
    ASSERT_NE(upper, signedText);
    testsupport::WriteFile(file("upper.json"), upper);
    Outcome upperCase = Merovin({"--db", file("upper.db"), "import", file("upper.json")}, {kKey, ""});
    EXPECT_EQ(upperCase.status, 0) << upperCase.err;
    EXPECT_NE(upperCase.out.find("(bundle MAC verified)"), std::string::npos) << upperCase.out;

    // Refusals happen before the study is touched.
    const std::string before = Export(demo());
    const std::string tampered = file("tampered.json");
    // One digit changes and the JSON still parses, so the MAC is what must give the change away.
    testsupport::WriteFile(tampered, Replace(signedText, "Wartung Linie 3", "Wartung Linie 4"));
    const std::string plainFile = file("plain.json");
    testsupport::WriteFile(plainFile, plainText);
    struct Case {
        std::string bundle;
        std::string env;
        const char* says;
    };
    // A key that is set but empty is an error of its own: it does not count as no key, which would
    // let the import go on with a warning.
    const Case refusals[] = {
        {tampered, kKey, "does not match its MAC"},
        {signedFile, "MEROVIN_BUNDLE_KEY=another-secret", "does not match its MAC"},
        {plainFile, kKey, "carries no MAC, and MEROVIN_BUNDLE_KEY is set: refused"},
        {signedFile, "MEROVIN_BUNDLE_KEY=", "MEROVIN_BUNDLE_KEY is set but empty"},
    };
    for (const auto& c : refusals) {
        Outcome run = Merovin({"--db", demo(), "import", c.bundle}, {c.env, ""});
        EXPECT_EQ(run.status, 1) << c.says;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("line3-shared-secret"), std::string::npos) << "the key is never printed";
        // Checked after each refusal, so a case that changed the study is named by its own
        // message.
        EXPECT_EQ(Export(demo()), before) << c.says;
    }

    // Without a key in the environment the same tampered bundle is imported, and the warning is
    // the only sign that its MAC was not checked.
    Outcome unchecked = Merovin({"--db", file("unchecked.db"), "import", tampered});
    EXPECT_EQ(unchecked.status, 0) << unchecked.err;
    EXPECT_NE(unchecked.err.find("carries a MAC that was not verified: MEROVIN_BUNDLE_KEY is not set"),
              std::string::npos)
        << unchecked.err;
}

TEST_F(ToolBundleTest, ImportStoresWhatAddStoresAndCountsRowsNotItems) {
    // The two paths differ only in letter case: the table's uniqueness rule
    // (fullpath, without regard to case) makes them one row.
    const std::string item = R"({"fullpath":"C:\\Scripts\\zero.ps1","md5":-0.0,"size":1e2})";
    const std::string twin = R"({"fullpath":"c:\\scripts\\ZERO.ps1","md5":-0.0,"size":1e2})";
    // The single item added is the twin, the second of the two imported. The comparison at the end
    // therefore also shows that the later item's spelling of the path is the one kept.
    testsupport::WriteFile(file("item.json"), "{\"study_script\":" + twin + "}");
    testsupport::WriteFile(file("twins.json"), R"({"format":"merovin-study","version":1,"tables":{"Script":[)" + item +
                                                   "," + twin + "]}}");
    Outcome added = Merovin({"--db", file("added.db"), "add", "Script", file("item.json")});
    ASSERT_EQ(added.status, 0) << added.err;
    Outcome imported = Merovin({"--db", file("imported.db"), "import", file("twins.json")});
    ASSERT_EQ(imported.status, 0) << imported.err;
    // Two items were read but they share one row, so the two numbers in the message differ.
    EXPECT_EQ(imported.out.rfind("imported 2 items into " + file("imported.db") + ": 1 row added\n", 0), 0u)
        << imported.out;

    Json::Value byAdd = ParseJson(Merovin({"--db", file("added.db"), "list", "Script"}).out)["study_script"];
    Json::Value byImport = ParseJson(Merovin({"--db", file("imported.db"), "list", "Script"}).out)["study_script"];
    ASSERT_EQ(byAdd.size(), 1u);
    ASSERT_EQ(byImport.size(), 1u);
    // The negative zero given as a number comes back as text, sign kept; import must store it the
    // same way.
    EXPECT_EQ(byAdd[0]["md5"], "-0");
    // The ids are left out because the comparison is about what was stored, not about how the row
    // was numbered.
    byAdd[0].removeMember("id");
    byImport[0].removeMember("id");
    EXPECT_EQ(byImport[0].toStyledString(), byAdd[0].toStyledString());
}

TEST_F(ToolBundleTest, AnImportThatFailsInItsLastItemLeavesTheStudyAsItWas) {
    // New items for several tables, the very last of them one the library rejects.
    const std::string bundle = R"({"format":"merovin-study","version":1,"tables":{
"WhiteProcess":[{"processname":"C:\\new\\tool.exe","size":1,"md5":"aa"}],
"NetRule":[{"protocoltype":6,"direction":1,"remoteip":"192.168.10.99","remoteport":502}],
"Script":[{"fullpath":"C:\\Scripts\\one.ps1"},{"fullpath":"C:\\Scripts\\two.ps1","size":"big"}]
}})";
    testsupport::WriteFile(file("bad.json"), bundle);
    const std::string before = Export(demo());
    // With --replace the study is emptied before the items go in, so the rollback has to bring the
    // old rows back as well as drop the new ones.
    for (const char* replace : {"", "--replace"}) {
        std::vector<std::string> args = {"--db", demo(), "import", file("bad.json")};
        // The empty string stands for no option; passed on, it would reach the tool as an empty
        // argument.
        if (*replace) args.push_back(replace);
        Outcome run = Merovin(args);
        EXPECT_EQ(run.status, 1) << replace;
        EXPECT_NE(run.err.find("failed at Script item 2 of 2: AddScript failed"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("STUDY_ERR_JSON"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("Value is not convertible to Int64."), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("nothing of the bundle was kept"), std::string::npos) << run.err;
        EXPECT_EQ(Export(demo()), before) << "rolled back " << replace;
    }
}

TEST_F(ToolBundleTest, AFailedImportNamesTheItemWhereverItStands) {
    // The items go to the library in batches: the one it refuses is named by
    // its place whether it opens, ends or follows a batch.
    struct Case {
        int items;
        int bad;  // 1-based
    };
    // The short cases put the bad item first and in the middle. The long ones put it at 10000 and
    // at 10001, each time with one good item after it, so the place must be counted across the
    // whole table.
    const Case cases[] = {{3, 1}, {3, 2}, {10001, 10000}, {10002, 10001}};
    const std::string before = Export(demo());
    for (const auto& c : cases) {
        std::string items;
        for (int i = 1; i <= c.items; ++i) {
            if (i > 1) items += ",";
            // A text where a number belongs makes this the one item to be refused; the others have
            // distinct paths and are valid.
            items += i == c.bad ? R"({"fullpath":"C:\\bad.ps1","size":"big"})"
                                : "{\"fullpath\":\"C:\\\\S\\\\" + std::to_string(i) + ".ps1\"}";
        }
        testsupport::WriteFile(file("bad.json"), R"({"format":"merovin-study","version":1,"tables":{"Script":[)" +
                                                     items + "]}}");
        Outcome run = Merovin({"--db", demo(), "import", file("bad.json")});
        EXPECT_EQ(run.status, 1);
        const std::string place = "failed at Script item " + std::to_string(c.bad) + " of " + std::to_string(c.items) +
                                  ": AddScript failed";
        EXPECT_NE(run.err.find(place), std::string::npos) << run.err;
        // The message quotes the item wrapped in "study_script", the form that add reads from a
        // file.
        EXPECT_NE(run.err.find("the item: {\"study_script\":{\"fullpath\":\"C:\\\\bad.ps1\""), std::string::npos)
            << run.err;
        EXPECT_EQ(Export(demo()), before) << "rolled back";
    }
}

TEST_F(ToolBundleTest, MalformedBundlesAreRefusedBeforeAnythingIsWritten) {
    struct Case {
        const char* text;
        const char* says;
    };
    // Each text gets one step further than the last: it parses, names its format, has the right
    // version, then knows its tables. The last case shows that table names match without regard to
    // case, as "script" repeats "Script".
    const Case cases[] = {
        {"{\"format\":\"merovin-study\",", "the JSON does not parse"},
        {R"({"tables":{}})", "no \"format\":\"merovin-study\""},
        {R"({"format":"merovin-study","version":2,"tables":{}})", "bundle of version 2; this tool reads version 1"},
        {R"({"format":"merovin-study","version":1,"tables":{"Scripts":[]}})",
         "unknown table \"Scripts\""},
        {R"({"format":"merovin-study","version":1,"tables":{"Script":[{"fullpath":"a"},7]}})",
         "Script item 2 is not an object"},
        {R"({"format":"merovin-study","version":1,"tables":{"Script":[],"script":[]}})", "table Script appears twice"},
    };
    const std::string before = Export(demo());
    for (const auto& c : cases) {
        testsupport::WriteFile(file("b.json"), c.text);
        Outcome run = Merovin({"--db", demo(), "import", file("b.json")});
        EXPECT_EQ(run.status, 1) << c.text;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    }
    // One comparison after all the cases is enough, since a write by any of them would still show
    // here.
    EXPECT_EQ(Export(demo()), before);
}

TEST_F(ToolBundleTest, ProgressIsDrawnOnlyOnATerminal) {
    testsupport::WriteFile(file("demo.bundle.json"), Export(demo()));
    // The tool's output is captured here and does not go to a terminal, so neither the rate nor a
    // carriage return may appear.
    Outcome quiet = Merovin({"--db", file("a.db"), "import", file("demo.bundle.json")});
    ASSERT_EQ(quiet.status, 0) << quiet.err;
    EXPECT_EQ(quiet.err.find("items/s"), std::string::npos) << quiet.err;
    EXPECT_EQ(quiet.err.find('\r'), std::string::npos) << quiet.err;

    // script(1) gives the tool a terminal; Debian's bsdutils, an essential package, always has it.
    ASSERT_EQ(testsupport::RunCommand("command -v script >/dev/null"), 0)
        << "script(1) is not installed: it comes with bsdutils (util-linux elsewhere)";
    // Unsets the key and the log variable so that the caller's environment cannot change the
    // outcome. The paths are quoted for the inner shell, and the whole command is quoted once more
    // below for the shell that starts script.
    std::string command = "env -u MEROVIN_BUNDLE_KEY -u TRACESINK_LOG " + Quote(MerovinPath()) + " --db " +
                          Quote(file("b.db")) + " import " + Quote(file("demo.bundle.json"));
    std::string terminal;
    // With -e, script returns the exit status of the command it ran; otherwise a failed import
    // would go unnoticed. Its own record of the session goes to /dev/null.
    ASSERT_EQ(testsupport::RunCommand("script -qec " + Quote(command) + " /dev/null", &terminal), 0) << terminal;
    const std::string total = std::to_string(TotalExampleItems());
    EXPECT_NE(terminal.find(total + "/" + total + " items"), std::string::npos) << terminal;
    EXPECT_NE(terminal.find("items/s"), std::string::npos) << terminal;
}

TEST_F(ToolBundleTest, AnExportThatCannotBeWrittenFailsAndLeavesNoFile) {
    // The folder does not exist, so there is nowhere to create the bundle or a partial file beside
    // it.
    const std::string target = file("no-such-dir/out.json");
    Outcome run = Merovin({"--db", demo(), "export", target});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("cannot write the bundle to " + target), std::string::npos) << run.err;
    EXPECT_FALSE(testsupport::FileExists(target));
}

// A link at FILE is replaced by the bundle, never followed: whoever may write
// in the folder must not choose where the bundle goes.
TEST_F(ToolBundleTest, ExportReplacesAFileOrALinkAndLeavesWhatALinkLedToAlone) {
    const std::string bundle = Export(demo());
    const std::string real = file("real.json");
    testsupport::WriteFile(real, "an older bundle");
    const std::string toReal = file("to-real.json");
    const std::string toNew = file("to-new.json");
    // Link targets are relative to the folder the link stands in, so both lead to names beside the
    // links. The second target does not exist.
    ASSERT_EQ(symlink("real.json", toReal.c_str()), 0);
    ASSERT_EQ(symlink("new.json", toNew.c_str()), 0);
    // The link to real.json comes before real.json itself: its check needs the older text still
    // there, and the later round overwrites it.
    for (const std::string& given : {toReal, toNew, real, file("plain.json")}) {
        Outcome run = Merovin({"--db", demo(), "export", given});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_FALSE(IsSymlink(given)) << given;
        EXPECT_EQ(testsupport::ReadFile(given), bundle) << given;
        EXPECT_FALSE(testsupport::FileExists(given + ".merovin-partial"));
        if (given == toReal) {
            EXPECT_EQ(testsupport::ReadFile(real), "an older bundle");
        }
    }
    EXPECT_FALSE(testsupport::FileExists(file("new.json"))) << "the dangling link was followed";
}

TEST_F(ToolBundleTest, ExportWritesStraightIntoAFifoAndLeavesItAFifo) {
    const std::string bundle = Export(demo());
    const std::string fifo = file("pipe");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string toFifo = file("to-pipe");
    ASSERT_EQ(symlink("pipe", toFifo.c_str()), 0);
    for (const std::string& given : {fifo, toFifo}) {
        // The reader gives up after a while, so that a tool that never opens
        // the FIFO fails the test instead of hanging it.
        const std::string read = file("read.json");
        // Opening a FIFO for writing waits for a reader, so cat is started in the background ahead
        // of the tool. It reads the FIFO directly even when the tool is given the link.
        Outcome run = Merovin({"--db", demo(), "export", given},
                              {"", "", "timeout 20 cat " + Quote(fifo) + " >" + Quote(read) + " &"});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(testsupport::ReadFile(read), bundle) << given;
        EXPECT_TRUE(IsFifo(fifo)) << "the FIFO was replaced by way of " << given;
        EXPECT_FALSE(testsupport::FileExists(given + ".merovin-partial"));
    }
    // Unlike a link to a file, one that leads to a FIFO is followed and must still be a link
    // afterwards.
    EXPECT_TRUE(IsSymlink(toFifo));
}

}  // namespace
}  // namespace tooltest
