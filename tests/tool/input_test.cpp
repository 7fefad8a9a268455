// What add and import do with input they cannot take: documents nested too
// deeply, texts holding U+0000, input past the size limit, input that does
// not fit in memory.
#include "tool_runner.h"
#include "support/skip.h"

#include <sys/stat.h>

namespace tooltest {
namespace {

// The sanitizers reserve more address space than the memory test allows.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

using ToolInputTest = ToolTest;

// Nested(3) is [[[]]]: every bracket closes, so the text is valid JSON and its depth is the one
// ground for refusing it.
std::string Nested(int levels) { return std::string(levels, '[') + std::string(levels, ']'); }

TEST_F(ToolInputTest, ADocumentNestedTooDeeplyIsNamedWithWhatToDo) {
    const std::string document = file("deep.json");
    // 1200 levels pass the 1000 that the expected message names, even before the enclosing object
    // is counted.
    testsupport::WriteFile(document, "{\"study_script\":" + Nested(1200) + "}");
    const std::string bundle = file("deep.bundle.json");
    testsupport::WriteFile(bundle, R"({"format":"merovin-study","version":1,"tables":{"Script":[{"fullpath":)" +
                                       Nested(1200) + "}]}}");
    struct Case {
        std::vector<std::string> args;
        // A path, not the text itself: the run reads its standard input from that file, and the
        // message then says "standard input" instead of the path.
        std::string input;  // standard input
        std::string names;  // the input as the message names it
        const char* hint;
    };
    const Case cases[] = {
        {{"add", "Script", document}, "", document, "check the document"},
        {{"add", "Script", "-"}, document, "standard input", "check the document"},
        {{"import", bundle}, "", bundle, "a bundle is what `merovin export` writes"},
    };
    const std::string before = Export(demo());
    for (const auto& c : cases) {
        std::vector<std::string> args = {"--db", demo()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Outcome run = Merovin(args, {"", c.input});
        EXPECT_EQ(run.status, 1) << c.names;
        // Exit status 1 fits other failures too, so the text has to give the depth as the cause
        // and not an unexpected failure.
        EXPECT_EQ(run.err.find("unexpected failure"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("nested deeper than 1000 levels"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(c.names), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(c.hint), std::string::npos) << run.err;
    }
    EXPECT_EQ(Export(demo()), before);
}

// A text holding U+0000 would be stored cut there: add and import refuse it,
// naming where it stands.
TEST_F(ToolInputTest, ATextHoldingUPlus0000IsRefusedWithItsPlace) {
    const std::string document = file("zero.json");
    testsupport::WriteFile(document, R"({"study_script":[{"fullpath":"C:\\new.bat"},{"fullpath":"C:\\a\u0000b.bat"}]})");
    const std::string bundle = file("zero.bundle.json");
    testsupport::WriteFile(bundle, R"({"format":"merovin-study","version":1,"tables":{"Script":[)"
                                   R"({"fullpath":"C:\\new.bat"},{"fullpath":"C:\\a\u0000c.bat"}]}})");
    struct Case {
        std::vector<std::string> args;
        const char* place;
    };
    const Case cases[] = {
        {{"add", "Script", document}, "item 2: member \"fullpath\" holds U+0000"},
        {{"import", bundle}, "failed at Script item 2 of 2"},
    };
    const std::string before = Export(demo());
    for (const auto& c : cases) {
        std::vector<std::string> args = {"--db", demo()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Outcome run = Merovin(args);
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_NE(run.err.find(c.place), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("holds U+0000 (\\u0000), which a stored text cannot hold"), std::string::npos)
            << run.err;
    }
    // The good first item may not stay behind either: a refused input leaves nothing of itself in
    // the study.
    EXPECT_EQ(Export(demo()), before);
}

TEST_F(ToolInputTest, InputPastTheLimitIsRefusedBeforeTheStudyIsTouched) {
    // 2 MB of zero bytes, which cost no disk space.
    const std::string big = file("big.json");
    // 2 MB is twice the limit of 1 MB that the runs below are given.
    ASSERT_EQ(testsupport::RunCommand("truncate -s 2M " + Quote(big)), 0);
    struct Case {
        std::vector<std::string> args;
        std::string input;  // standard input
        std::string names;
    };
    // add reads standard input when told "-", import when no file is named, so both verbs are
    // tried both ways.
    const Case cases[] = {
        {{"add", "Script", big}, "", big},
        {{"add", "Script", "-"}, big, "standard input"},
        {{"import", big}, "", big},
        {{"import"}, big, "standard input"},
    };
    // The database file's own bytes, not an export: a write to the file would show here even if
    // the items stayed equal.
    const std::string before = testsupport::ReadFile(demo());
    for (const auto& c : cases) {
        std::vector<std::string> args = {"--db", demo()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Outcome run = Merovin(args, {"MEROVIN_MAX_INPUT_MB=1", c.input});
        EXPECT_EQ(run.status, 1) << c.names;
        EXPECT_NE(run.err.find(c.names + " is larger than the input limit of 1 MB"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("MEROVIN_MAX_INPUT_MB"), std::string::npos) << run.err;
    }
    // Each value is refused and quoted back in the message. The document is larger than 1 MB here
    // too, but the setting is what has to be reported.
    for (const char* setting : {"0", "lots", "-5", "1.5", ""}) {
        Outcome run =
            Merovin({"--db", demo(), "add", "Script", big}, {std::string("MEROVIN_MAX_INPUT_MB=") + setting, ""});
        EXPECT_EQ(run.status, 1) << setting;
        EXPECT_NE(run.err.find("MEROVIN_MAX_INPUT_MB must be a whole number of megabytes from 1, not '" +
                               std::string(setting) + "'"),
                  std::string::npos)
            << run.err;
    }
    EXPECT_EQ(testsupport::ReadFile(demo()), before);
}

TEST_F(ToolInputTest, RunningOutOfMemoryWhileReadingIsReportedAsThat) {
    if (kSanitized) MEROVIN_SKIP() << "a sanitized build cannot run under a small address space";
    // Endless text from a FIFO into a tool that may use 256 MB of address space.
    const std::string feed = file("feed");
    ASSERT_EQ(mkfifo(feed.c_str(), 0600), 0);
    // The feeder runs in the background because opening a FIFO waits for the other end. 268435456
    // is 256 x 1024 x 1024 bytes; the 4000000000 bytes of the feed cannot fit in that, and the
    // input limit of 100000 MB lies far above the feed, so memory runs out first.
    Outcome run = Merovin({"--db", demo(), "add", "Script", "-"},
                          {"MEROVIN_MAX_INPUT_MB=100000", feed,
                           "yes | head -c 4000000000 >" + Quote(feed) + " & prlimit --as=268435456"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("ran out of memory while reading standard input"), std::string::npos) << run.err;
    // The part read so far must not be parsed and then blamed as bad JSON.
    EXPECT_EQ(run.err.find("JSON"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace tooltest
