// diff: what one study holds and the other does not, member for member but id.
#include "tool_runner.h"

#include <json/writer.h>

#include <algorithm>
#include <map>
#include <sstream>

namespace tooltest {
namespace {

using ToolDiffTest = ToolTest;

// The start value of -1 cannot be mistaken for a count that was read, as 0 could.
struct Counts {
    int onlyHere = -1;
    int onlyThere = -1;
    bool operator==(const Counts& other) const { return onlyHere == other.onlyHere && onlyThere == other.onlyThere; }
};

// A line counts only if its first word is the key of a study table and two numbers follow: "Script
// 1 0" gives {1, 0}. Headings, totals and item lines fail one of the two conditions. A table that
// the report leaves out is missing from the map too, so comparing maps notices it.
std::map<std::string, Counts> TableCounts(const std::string& out) {
    std::map<std::string, Counts> counts;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string key;
        Counts c;
        words >> key >> c.onlyHere >> c.onlyThere;
        for (const auto& table : testsupport::StudyTables())
            if (key == table.key && words) counts[key] = c;
    }
    return counts;
}

// The item lines of one table in a bundle, without their trailing commas.
std::vector<std::string> ItemLines(const std::string& bundle, const std::string& key) {
    // This relies on the layout that export writes, with each table's key at the start of a line
    // and each item on a line of its own. The text is compared as written, not parsed, so the
    // order of members counts.
    std::vector<std::string> items;
    std::istringstream lines(bundle);
    bool inTable = false;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("\"", 0) == 0) {
            // Any line that starts with a quote ends the table before it, whether or not it opens
            // the one wanted.
            inTable = line.rfind("\"" + key + "\":[", 0) == 0;
        } else if (inTable && line.rfind("{", 0) == 0) {
            // The last item of a table has no comma, so without this the same item would differ by
            // its place in the list.
            if (line.back() == ',') line.pop_back();
            items.push_back(line);
        }
    }
    return items;
}

TEST_F(ToolDiffTest, AStudyAgainstItselfHasNoDifferences) {
    Outcome run = Merovin({"--db", demo(), "diff", demo(), "--verbose"});
    ASSERT_EQ(run.status, 0) << run.err;
    auto counts = TableCounts(run.out);
    // Without this the loop below would pass on an empty map, when no line of the report could be
    // read.
    ASSERT_EQ(counts.size(), testsupport::StudyTables().size()) << run.out;
    for (const auto& [key, c] : counts) EXPECT_EQ(c, (Counts{0, 0})) << key;
    EXPECT_NE(run.out.find("no differences"), std::string::npos) << run.out;
    // With --verbose each differing item gets a line that starts with one of these two marks, so
    // neither may appear.
    EXPECT_EQ(run.out.find("\n  - "), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("\n  + "), std::string::npos) << run.out;
}

TEST_F(ToolDiffTest, AChangedStudyShowsExactlyTheChanges) {
    const std::string bundle = Export(demo());
    const std::string changed = file("changed.db");
    testsupport::WriteFile(file("b.json"), bundle);
    ASSERT_EQ(Merovin({"--db", changed, "import", file("b.json")}).status, 0);

    // One script gone, one rule new, one stick relabelled (its row replaced),
    // and a second terminal description equal to the first.
    ASSERT_EQ(Merovin({"--db", changed, "delete", "Script", "2"}).status, 0);
    testsupport::WriteFile(file("rule.json"), R"({"study_netaccess":{"protocoltype":6,"direction":1,)"
                                              R"("remoteip":"192.168.10.12","remoteport":102}})");
    ASSERT_EQ(Merovin({"--db", changed, "add", "NetRule", file("rule.json")}).status, 0);
    // The copy keeps all other members of the second stick, so the new item meets the stored one
    // and replaces it. Diff must count that as one item gone and one new, not as a single change.
    Json::Value stick = ParseJson(bundle)["tables"]["UsbStorage"][1];
    stick["usblabel"] = "Wartung L3 neu";
    Json::Value stickDocument;
    stickDocument["study_usb_storage"] = stick;
    testsupport::WriteFile(file("stick.json"), Json::writeString(Json::StreamWriterBuilder(), stickDocument));
    ASSERT_EQ(Merovin({"--db", changed, "add", "UsbStorage", file("stick.json")}).status, 0);
    // Apart from its id this item equals one that both studies hold. Diff therefore has to count
    // how often an item occurs: one here against two there leaves one only there.
    std::string terminal = ItemLines(bundle, "TerminalInfo")[0];
    testsupport::WriteFile(file("terminal.json"), "{\"study_terminal_info\":[" + terminal + "]}");
    ASSERT_EQ(Merovin({"--db", changed, "add", "TerminalInfo", file("terminal.json")}).status, 0);

    Outcome run = Merovin({"--db", demo(), "diff", changed});
    ASSERT_EQ(run.status, 0) << run.err;
    std::map<std::string, Counts> expected;
    // Each table is expected with {0, 0} first, so a difference in a table that was not touched
    // fails as well.
    for (const auto& table : testsupport::StudyTables()) expected[table.key] = {0, 0};
    expected["Script"] = {1, 0};
    expected["NetRule"] = {0, 1};
    expected["UsbStorage"] = {1, 1};
    expected["TerminalInfo"] = {0, 1};
    EXPECT_EQ(TableCounts(run.out), expected) << run.out;
    // The totals add up the columns: Script and UsbStorage give 2, while NetRule, UsbStorage and
    // TerminalInfo give 3.
    EXPECT_NE(run.out.find("2 items only in " + demo() + ", 3 only in " + changed), std::string::npos) << run.out;

    Outcome verbose = Merovin({"--db", demo(), "diff", changed, "-v"});
    ASSERT_EQ(verbose.status, 0) << verbose.err;
    const std::string changedBundle = Export(changed);
    // Lines with a minus are taken from the export of the first study and those with a plus from
    // the changed one, so each has the id of its own study. The replaced stick and the new rule
    // stand last in their tables, hence back().
    std::vector<std::string> expectedLines = {
        "  + " + ItemLines(changedBundle, "TerminalInfo")[1],
        "  - " + ItemLines(bundle, "UsbStorage")[1],
        "  + " + ItemLines(changedBundle, "UsbStorage").back(),
        "  + " + ItemLines(changedBundle, "NetRule").back(),
        "  - " + ItemLines(bundle, "Script")[1],
    };
    std::vector<std::string> itemLines;
    std::istringstream lines(verbose.out);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("  - ", 0) == 0 || line.rfind("  + ", 0) == 0) itemLines.push_back(line);
    // Both lists are sorted because the test fixes which lines appear, not the order in which
    // tables or signs are printed.
    std::sort(itemLines.begin(), itemLines.end());
    std::sort(expectedLines.begin(), expectedLines.end());
    EXPECT_EQ(itemLines, expectedLines) << verbose.out;
}

}  // namespace
}  // namespace tooltest
