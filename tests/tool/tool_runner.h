// Runs the built merovin binary the way a person does, with a clean set of
// settings, and gives the tests a study filled from examples/.
#ifndef MEROVIN_TESTS_TOOL_TOOL_RUNNER_H
#define MEROVIN_TESTS_TOOL_TOOL_RUNNER_H

#include "support/study_tables.h"
#include "support/test_support.h"

#include <json/value.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tooltest {

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

struct RunOptions {
    RunOptions(std::string env = "", std::string input = "", std::string shell = "")
        : env(std::move(env)), input(std::move(input)), shell(std::move(shell)) {}
    std::string env;    // "NAME=value ..." put before the command
    std::string input;  // a file for standard input ("" = /dev/null)
    std::string shell;  // shell text before the command: "exec prlimit ...", "reader &"
};

// merovin ARGS, with MEROVIN_BUNDLE_KEY, MEROVIN_STORE_KEY, TRACESINK_LOG and
// MEROVIN_DEBUG_OUTPUT unset unless options.env sets them. Waits for whatever
// options.shell started in the background.
Outcome Merovin(const std::vector<std::string>& args, const RunOptions& options = {});

// The same for another build of the tool: program is the shell words that
// start it (quoted), e.g. a loader and the tool's path.
Outcome RunTool(const std::string& program, const std::vector<std::string>& args, const RunOptions& options = {});

// Whether this build has the fleet verbs. Where it does, a test that uses them
// runs its fleet cases and fails when they fail; it never probes and drops them.
constexpr bool kFleetBuilt = MEROVIN_TEST_FLEET_BUILT;

std::string Quote(const std::string& word);  // for the shell
std::string MerovinPath();

// Number of items in examples/KEY.json.
int ExampleItems(const std::string& key);
int TotalExampleItems();

Json::Value ParseJson(const std::string& text);  // fails the test on bad JSON

// The names in dir, sorted (none when it cannot be read).
std::vector<std::string> Entries(const std::string& dir);

// A temporary directory with demo.db filled from examples/ (made once per
// test program and copied for each test).
class ToolTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();

    std::string demo() const { return dir_.file("demo.db"); }
    std::string file(const std::string& name) const { return dir_.file(name); }
    void SetUp() override;

    // The study's whole content as a bundle (fails the test if export fails).
    std::string Export(const std::string& db, const std::string& env = "");

    testsupport::TempDir dir_;

private:
    static testsupport::TempDir* master_;
};

}  // namespace tooltest

#endif
