// The statement echo on the system's debugger channel: a listener that runs
// (DebugView's protocol) receives every statement as it stands, and
// MEROVIN_DEBUG_OUTPUT=off keeps the channel silent.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "support/library_host.h"

namespace {

// The statement an add of a process name alone runs.
std::string AddStatement(const std::string& name) {
    return "replace into whiteprocess_table(processname,size,md5) values ( '" + name + "' , '0' , '')";
}

void AddProcesses(const testsupport::LibraryHost& host, const std::string& prefix, int count) {
    testsupport::OpenedStudy s(host, host.dir().file("s.db"));
    ASSERT_TRUE(s.opened);
    EXPECT_EQ(s.study->BeginTransaction(), 1);
    for (int i = 0; i < count; ++i) {
        const std::string item = "{\"study_whiteprocess\":{\"processname\":\"" + prefix + std::to_string(i) + ".exe\"}}";
        EXPECT_EQ(s.study->AddWhiteProcess(item.c_str(), 0), STUDY_OK);
    }
    EXPECT_EQ(s.study->CommitTransaction(), 1);
}

TEST(DebugChannel, AListenerReceivesEveryStatementUnlessTheEchoIsOff) {
    auto listener = testsupport::StartChild({DBWIN_LISTENER});
    ASSERT_NE(listener, nullptr) << "cannot start " << DBWIN_LISTENER;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    ASSERT_TRUE(listener->WaitFor("listening", deadline));
    constexpr int kStatements = 200;
    // The adds run beside the reading: the listener waits while its output
    // pipe is full, and the channel waits for the listener.
    std::thread writer([&] {
        {
            testsupport::ScopedEnv off("MEROVIN_DEBUG_OUTPUT", "off");
            testsupport::LibraryHost host;  // a fresh copy: it reads the setting anew
            AddProcesses(host, "silent", 3);
        }
        // The suite runs with the echo off (the channel is shared by every
        // test beside this one); these hosts have the default.
        testsupport::ScopedEnv standard("MEROVIN_DEBUG_OUTPUT", nullptr);
        testsupport::LibraryHost host;
        AddProcesses(host, "heard", kStatements);
    });
    // The channel delivers in order: once the last is there, all are.
    const bool last = listener->WaitFor(AddStatement("heard" + std::to_string(kStatements - 1) + ".exe"), deadline);
    writer.join();
    EXPECT_TRUE(last);
    for (int i = 0; i < kStatements; ++i)
        EXPECT_TRUE(listener->Said(AddStatement("heard" + std::to_string(i) + ".exe"))) << i;
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(listener->Said(AddStatement("silent" + std::to_string(i) + ".exe"))) << i;
    // Nor does "off" name a file the echo goes to.
    EXPECT_FALSE(std::filesystem::exists("off"));
    listener->Kill();
}

}  // namespace
