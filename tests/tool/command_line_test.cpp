// The command line: help, usage errors (exit status 2), and failures to reach
// a study (exit status 1) that say what to do.
#include "tool_runner.h"

namespace tooltest {
namespace {

using ToolCommandLineTest = ToolTest;

TEST_F(ToolCommandLineTest, HelpCoversTheToolAndEveryVerb) {
    Outcome tool = Merovin({"--help"});
    EXPECT_EQ(tool.status, 0);
    const char* verbs[] = {"tables", "count", "list", "add", "clear", "delete", "export", "import", "diff"};
    for (const char* verb : verbs) {
        EXPECT_NE(tool.out.find(std::string("merovin --db PATH ") + verb), std::string::npos) << verb;
        // Both forms must work without a --db value, although the usage line they print shows one.
        for (const auto& args : {std::vector<std::string>{verb, "--help"}, std::vector<std::string>{"help", verb}}) {
            Outcome help = Merovin(args);
            EXPECT_EQ(help.status, 0) << verb;
            // Searching backwards from position 0 finds the text only at the very start, so
            // nothing may be printed ahead of the usage line.
            EXPECT_EQ(help.out.rfind(std::string("usage: merovin --db PATH ") + verb, 0), 0u) << help.out;
        }
    }
    for (const char* setting : {"MEROVIN_STORE_KEY", "MEROVIN_BUNDLE_KEY", "MEROVIN_CODEPAGE", "TRACESINK_LOG",
                                "MEROVIN_MAX_INPUT_MB"})
        EXPECT_NE(tool.out.find(setting), std::string::npos) << setting;
}

TEST_F(ToolCommandLineTest, UsageErrorsExitWithTwoAndTouchNoStudy) {
    // No file has this name, so a tool that tried the study before checking the arguments would
    // exit with 1 for a missing file, not with 2. The check at the end of the loop makes sure it
    // was not created either.
    const std::string db = file("never.db");
    struct Case {
        std::vector<std::string> args;
        const char* says;
    };
    // Where the message lists the verbs or tables, only the start of the list is matched, so an
    // entry can be added further on without a change here. A page of 0 is refused because pages
    // count from 1.
    const Case cases[] = {
        {{}, "no verb given"},
        {{"--db", db, "frob"}, "unknown verb 'frob'; the verbs are: tables, count"},
        {{"--db", db, "list", "Nope"}, "unknown table 'Nope'; the tables are: TerminalInfo, WhiteProcess"},
        {{"list", "Script"}, "give --db PATH"},
        {{"--db", db, "count"}, "count: too few arguments"},
        {{"--db", db, "tables", "extra"}, "unexpected argument 'extra'"},
        {{"--db", db, "count", "Script", "--pretty"}, "count does not take --pretty"},
        {{"--db", db, "list", "Script", "--page", "0"}, "--page takes a whole number from 1"},
        {{"--db", db, "list", "Script", "--page-size", "x"}, "--page-size takes a whole number"},
        {{"--db", db, "delete", "Script", "two"}, "the id must be a whole number"},
        {{"--db", db, "list", "Script", "--bogus"}, "unknown option --bogus"},
        {{"--db"}, "--db needs a value"},
    };
    for (const auto& c : cases) {
        Outcome run = Merovin(c.args);
        EXPECT_EQ(run.status, 2) << c.says << "\n" << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("usage: merovin"), std::string::npos) << run.err;
        EXPECT_FALSE(testsupport::FileExists(db)) << c.says;
    }
}

// The fleet's verbs share the tool's command line: its help forms, its
// options wherever they stand, and messages that name the verb's own arguments.
TEST_F(ToolCommandLineTest, EveryVerbTheFleetsIncludedTakesOneCommandLine) {
    struct Help {
        std::vector<std::string> args;
        const char* starts;
    };
    const Help helps[] = {
        {{"help", "fleet"}, "merovin fleet: "},
        {{"fleet", "--help"}, "merovin fleet: "},
        {{"fleet", "help", "push"}, "usage: merovin fleet push "},
        {{"fleet", "push", "--help"}, "usage: merovin fleet push "},
        {{"help", "fleet", "drift"}, "usage: merovin fleet drift "},
        {{"--help", "fleet", "report"}, "usage: merovin fleet report "},
        {{"help", "list"}, "usage: merovin --db PATH list "},
    };
    for (const auto& help : helps) {
        Outcome run = Merovin(help.args);
        EXPECT_EQ(run.status, 0) << help.starts << run.err;
        EXPECT_EQ(run.out.rfind(help.starts, 0), 0u) << run.out;
    }

    struct Case {
        std::vector<std::string> args;
        int status;
        const char* says;  // on standard error
    };
    const std::string store = file("fleet.sqlite");
    const Case cases[] = {
        {{"--db", demo(), "fleet", "hosts", "--fleet", store}, 2, "fleet hosts does not take --db"},
        {{"fleet", "hosts", "--fleet", store, "--page", "2"}, 2, "fleet hosts does not take --page"},
        {{"--db", demo(), "count", "Script", "--json"}, 2, "count does not take --json"},
        {{"fleet", "push", dir_.path(), "--fleet", store}, 1, "give the path of a study database file as push's STUDY.db"},
        {{"--db", demo(), "diff", dir_.path()}, 1, "give the path of a study database file as OTHER_PATH"},
    };
    for (const auto& c : cases) {
        if (!kFleetBuilt && c.args[0] == "fleet") continue;
        Outcome run = Merovin(c.args);
        EXPECT_EQ(run.status, c.status) << c.says << "\n" << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("with --db"), std::string::npos) << run.err;
    }
    if (!kFleetBuilt) return;
    testsupport::TempDir libs;
    testsupport::CopyBuiltLibraries(libs.path(), {"libmerovin.so", "libtracesink.so", "librowkeeper.so"});
    Outcome push = Merovin({"--lib", libs.path(), "fleet", "push", demo(), "--fleet", store, "--host", "HA"});
    EXPECT_EQ(push.status, 0) << push.err;
    Outcome hosts = Merovin({"--lib", libs.path(), "fleet", "hosts", "--json", "--fleet=" + store});
    EXPECT_EQ(hosts.status, 0) << hosts.err;
    EXPECT_EQ(ParseJson(hosts.out)["hosts"][0]["host"].asString(), "HA") << hosts.out;
}

TEST_F(ToolCommandLineTest, TableKeysMatchWithoutRegardToCase) {
    // Lower, upper and mixed case must all find the same table and print the same count.
    for (const char* key : {"script", "SCRIPT", "sCrIpT"}) {
        Outcome run = Merovin({"--db", demo(), "count", key});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, std::to_string(ExampleItems("Script")) + "\n");
    }
}

TEST_F(ToolCommandLineTest, AStudyThatWillNotOpenIsNamedWithWhatToDo) {
    const std::string garbage = file("garbage.db");
    testsupport::WriteFile(garbage, "this is not a database, just text\n");
    // Kept as raw bytes, because an attempt with the wrong key must leave the file itself
    // unchanged, not just the items an export would show.
    const std::string demoBytes = testsupport::ReadFile(demo());
    const std::string key = "K3y-Never-Printed-77";

    Outcome notDatabase = Merovin({"--db", garbage, "tables"});
    EXPECT_EQ(notDatabase.status, 1);
    // A file that is no database gets the same words as a wrong key does further down, so the
    // message offers both causes and names the setting that holds the key.
    EXPECT_NE(notDatabase.err.find("wrong key or not a study database"), std::string::npos) << notDatabase.err;
    EXPECT_NE(notDatabase.err.find("MEROVIN_STORE_KEY"), std::string::npos) << notDatabase.err;
    EXPECT_EQ(testsupport::ReadFile(garbage), "this is not a database, just text\n");

    Outcome wrongKey = Merovin({"--db", demo(), "list", "Script"}, {"MEROVIN_STORE_KEY=" + key, ""});
    EXPECT_EQ(wrongKey.status, 1);
    EXPECT_NE(wrongKey.err.find("wrong key or not a study database"), std::string::npos) << wrongKey.err;
    // Nothing may reach stdout on failure, so a caller reading the list cannot take an error for
    // data.
    EXPECT_EQ(wrongKey.out, "");
    EXPECT_EQ(wrongKey.err.find(key), std::string::npos) << "the key must never be printed";
    EXPECT_EQ(wrongKey.err.find("pudo7364"), std::string::npos) << "nor the default key";
    EXPECT_EQ(testsupport::ReadFile(demo()), demoBytes);

    Outcome missing = Merovin({"--db", file("missing.db"), "tables"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("the file does not exist"), std::string::npos) << missing.err;
    EXPECT_FALSE(testsupport::FileExists(file("missing.db"))) << "a reading verb must not create a study";

    // This directory holds no library. The tool must stop there and name the full path it tried,
    // not fall back on a copy from somewhere else.
    Outcome noLibrary = Merovin({"--lib", dir_.path(), "--db", demo(), "tables"});
    EXPECT_EQ(noLibrary.status, 1);
    EXPECT_NE(noLibrary.err.find("cannot find libmerovin.so"), std::string::npos) << noLibrary.err;
    EXPECT_NE(noLibrary.err.find(dir_.path() + "/libmerovin.so"), std::string::npos) << noLibrary.err;
    EXPECT_NE(noLibrary.err.find("--lib DIR"), std::string::npos) << noLibrary.err;
}

TEST_F(ToolCommandLineTest, LibLoadsTheLibraryFromTheNamedDirectory) {
    testsupport::TempDir libs;
    // The copies lie in a directory of their own, apart from where they were built, so the count
    // below depends on --lib being followed.
    testsupport::CopyBuiltLibraries(libs.path(), {"libmerovin.so", "libtracesink.so", "librowkeeper.so"});
    Outcome run = Merovin({"--lib", libs.path(), "--db", demo(), "count", "UsbDevice"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, std::to_string(ExampleItems("UsbDevice")) + "\n");

    testsupport::TempDir alone;  // the library without its executor companion
    testsupport::CopyBuiltLibraries(alone.path(), {"libmerovin.so", "libtracesink.so"});
    // The main library is found here, so the failure comes a step later, when it has to make a
    // store object. The message must name the file that is absent, since libmerovin.so itself is
    // in place.
    Outcome lonely = Merovin({"--lib", alone.path(), "--db", demo(), "count", "UsbDevice"});
    EXPECT_EQ(lonely.status, 1);
    EXPECT_NE(lonely.err.find("could not make a store object"), std::string::npos) << lonely.err;
    EXPECT_NE(lonely.err.find("librowkeeper.so"), std::string::npos) << lonely.err;
}

}  // namespace
}  // namespace tooltest
