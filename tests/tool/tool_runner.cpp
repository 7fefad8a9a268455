#include "tool_runner.h"

#include <algorithm>

#include <json/reader.h>

#include <filesystem>
#include <memory>

namespace tooltest {

std::string Quote(const std::string& word) {
    std::string quoted = "'";
    // A single quote cannot be escaped inside single quotes, so it closes the word, adds an
    // escaped quote and opens it again: it's becomes 'it'\''s'.
    for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::string MerovinPath() { return std::string(testsupport::kBinDir) + "/merovin"; }

Outcome Merovin(const std::vector<std::string>& args, const RunOptions& options) {
    return RunTool(Quote(MerovinPath()), args, options);
}

Outcome RunTool(const std::string& program, const std::vector<std::string>& args, const RunOptions& options) {
    testsupport::TempDir scratch;
    // env removes the variables first and applies options.env after, so a test can set one of them
    // again.
    std::string command = options.shell +
                          " env -u MEROVIN_BUNDLE_KEY -u MEROVIN_STORE_KEY -u TRACESINK_LOG -u MEROVIN_DEBUG_OUTPUT " +
                          options.env + " " + program;
    for (const auto& arg : args) command += " " + Quote(arg);
    command += " <" + (options.input.empty() ? std::string("/dev/null") : Quote(options.input));
    // wait would replace $?, so the tool's status is saved first. When options.shell begins with
    // exec, the shell is replaced and none of this runs; the status is then that of the program
    // exec started.
    command += " 2>" + Quote(scratch.file("stderr")) + "; status=$?; wait; exit $status";
    Outcome run;
    run.status = testsupport::RunCommand(command, &run.out);
    run.err = testsupport::ReadFile(scratch.file("stderr"));
    return run;
}

Json::Value ParseJson(const std::string& text) {
    Json::CharReaderBuilder builder;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value root;
    std::string error;
    EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &root, &error)) << error << "\n" << text;
    return root;
}

int ExampleItems(const std::string& key) {
    const testsupport::StudyTable& table = testsupport::StudyTableOf(key);
    const std::string path = testsupport::ExampleFile(table);
    if (path.empty()) return 0;
    return static_cast<int>(ParseJson(testsupport::ReadFile(path))[table.rootKey].size());
}

int TotalExampleItems() {
    int total = 0;
    for (const auto& table : testsupport::StudyTables()) total += ExampleItems(table.key);
    return total;
}

testsupport::TempDir* ToolTest::master_ = nullptr;

void ToolTest::SetUpTestSuite() {
    master_ = new testsupport::TempDir;
    for (const auto& table : testsupport::StudyTables()) {
        const std::string example = testsupport::ExampleFile(table);
        if (example.empty()) continue;
        Outcome run = Merovin({"--db", master_->file("demo.db"), "add", table.key, example});
        ASSERT_EQ(run.status, 0) << run.err;
    }
}

void ToolTest::TearDownTestSuite() {
    delete master_;
    master_ = nullptr;
}

void ToolTest::SetUp() {
    ASSERT_NE(master_, nullptr);
    // Each test changes its own copy, so the order of the tests does not matter.
    std::filesystem::copy_file(master_->file("demo.db"), demo());
}

std::string ToolTest::Export(const std::string& db, const std::string& env) {
    Outcome run = Merovin({"--db", db, "export"}, {env, ""});
    EXPECT_EQ(run.status, 0) << run.err;
    return run.out;
}

std::vector<std::string> Entries(const std::string& dir) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(dir, error))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace tooltest
