// Documents and bundles saved by Windows editors start with a UTF-8
// byte-order mark: add and import take them as the same text without it.
#include "tool_runner.h"

namespace tooltest {
namespace {

using ByteOrderMarkTest = ToolTest;

const std::string kMark = "\xEF\xBB\xBF";

TEST_F(ByteOrderMarkTest, AddAndImportSkipAMarkAtTheStart) {
    const std::string script = std::string(testsupport::kSourceDir) + "/examples/Script.json";
    testsupport::WriteFile(file("script.json"), kMark + testsupport::ReadFile(script));
    Outcome added = Merovin({"--db", file("added.db"), "add", "Script", file("script.json")});
    EXPECT_EQ(added.status, 0) << added.err;
    EXPECT_EQ(Merovin({"--db", file("added.db"), "count", "Script"}).out,
              std::to_string(ExampleItems("Script")) + "\n");
    // The same through standard input.
    Outcome piped = Merovin({"--db", file("piped.db"), "add", "Script", "-"}, {"", file("script.json")});
    EXPECT_EQ(piped.status, 0) << piped.err;

    // A signed bundle carries its export time: both exports of the same second.
    for (const std::string env : {"", "MEROVIN_BUNDLE_KEY=line3-shared-secret SOURCE_DATE_EPOCH=1500000000"}) {
        SCOPED_TRACE(env.empty() ? "unsigned" : "signed");
        const std::string bundle = Export(demo(), env);
        testsupport::WriteFile(file("marked.json"), kMark + bundle);
        const std::string fresh = file(env.empty() ? "plain.db" : "signed.db");
        Outcome imported = Merovin({"--db", fresh, "import", file("marked.json")}, {env});
        EXPECT_EQ(imported.status, 0) << imported.err;
        EXPECT_EQ(Export(fresh, env), bundle) << "every item as it was, none shifted by the mark";
    }
}

}  // namespace
}  // namespace tooltest
