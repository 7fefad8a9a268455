// What add and import do with input they cannot take: documents nested too
// deeply, input past the size limit, input that does not fit in memory.
#include "tool_runner.h"

namespace tooltest {
namespace {

using ToolInputTest = ToolTest;

std::string Nested(int levels) { return std::string(levels, '[') + std::string(levels, ']'); }

TEST_F(ToolInputTest, ADocumentNestedTooDeeplyIsNamedWithWhatToDo) {
    const std::string document = file("deep.json");
    testsupport::WriteFile(document, "{\"study_script\":" + Nested(1200) + "}");
    const std::string bundle = file("deep.bundle.json");
    testsupport::WriteFile(bundle, R"({"format":"merovin-study","version":1,"tables":{"Script":[{"fullpath":)" +
                                       Nested(1200) + "}]}}");
    struct Case {
        std::vector<std::string> args;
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
        EXPECT_EQ(run.err.find("unexpected failure"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("nested deeper than 1000 levels"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(c.names), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(c.hint), std::string::npos) << run.err;
    }
    EXPECT_EQ(Export(demo()), before);
}

}  // namespace
}  // namespace tooltest
