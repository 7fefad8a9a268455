// Each verb's help says only what is so of that verb.
#include "tool_runner.h"

#include <sstream>

namespace tooltest {
namespace {

// The verbs `merovin --help` lists, each with its usage line.
std::vector<std::pair<std::string, std::string>> ListedVerbs() {
    std::vector<std::pair<std::string, std::string>> verbs;
    std::istringstream lines(Merovin({"--help"}).out);
    const std::string prefix = "  merovin --db PATH ";
    for (std::string line; std::getline(lines, line);)
        if (line.compare(0, prefix.size(), prefix) == 0) {
            const std::string usage = line.substr(prefix.size());
            verbs.emplace_back(usage.substr(0, usage.find(' ')), line.substr(2));
        }
    return verbs;
}

TEST(HelpTextTest, TheTableListStandsOnlyInTheHelpOfVerbsThatTakeATable) {
    const auto verbs = ListedVerbs();
    ASSERT_FALSE(verbs.empty());
    for (const auto& [verb, usage] : verbs) {
        SCOPED_TRACE(verb);
        Outcome help = Merovin({"help", verb});
        EXPECT_EQ(help.status, 0) << help.err;
        EXPECT_NE(help.out.find("usage: " + usage + "\n"), std::string::npos) << help.out;
        EXPECT_EQ(help.out.find("TABLE is one of:") != std::string::npos, usage.find("TABLE") != std::string::npos)
            << help.out;
    }
}

// The README's usage block is `merovin --help`'s list of verbs, line for line.
TEST(HelpTextTest, TheReadmeUsageBlockIsTheHelpsListOfVerbs) {
    std::istringstream help(Merovin({"--help"}).out);
    std::vector<std::string> listed;
    bool inList = false;
    for (std::string line; std::getline(help, line);) {
        if (inList && line.empty()) break;
        if (inList) listed.push_back("  " + line);  // the README's code block indents by 4
        inList = inList || line == "verbs:";
    }
    ASSERT_GT(listed.size(), 10u);
    std::istringstream readme(testsupport::ReadFile(MEROVIN_TEST_SOURCE_DIR "/README.md"));
    std::vector<std::string> block;
    for (std::string line; std::getline(readme, line);) {
        if (block.empty() && line != listed.front()) continue;
        if (line.empty()) break;
        block.push_back(line);
    }
    EXPECT_EQ(block, listed) << "README.md's usage block must be the verbs of `merovin --help`";
}

TEST(HelpTextTest, FleetHelpSaysWhichVerbMakesAnSqliteStore) {
    Outcome help = Merovin({"help", "fleet"});
    EXPECT_EQ(help.out.find("created when missing"), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("push creates it when missing"), std::string::npos) << help.out;
    // And it is so: a reading verb finds no store where there is none, and makes none.
    testsupport::TempDir dir;
    Outcome hosts = Merovin({"fleet", "hosts", "--fleet", dir.file("none.sqlite")});
    EXPECT_EQ(hosts.status, 1) << hosts.out;
    EXPECT_FALSE(testsupport::FileExists(dir.file("none.sqlite")));
}

}  // namespace
}  // namespace tooltest
