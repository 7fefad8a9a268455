// The statement echo on the system's debugger channel: a listener that runs
// (DebugView's protocol) receives every statement as it stands, in the bytes
// OutputDebugStringW would give it; one that stops answering holds no
// statement up; and MEROVIN_DEBUG_OUTPUT=off keeps the channel silent.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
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
    // The adds run beside the reading.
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

std::unique_ptr<testsupport::Child> StartListener(std::vector<std::string> args) {
    args.insert(args.begin(), DBWIN_LISTENER);
    auto listener = testsupport::StartChild(args);
    if (listener && !listener->WaitFor("listening", std::chrono::steady_clock::now() + std::chrono::seconds(60)))
        listener.reset();
    return listener;
}

std::wstring Wide(const std::string& utf8) {
    std::wstring wide(utf8.size(), L'\0');
    wide.resize(static_cast<size_t>(
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &wide[0], static_cast<int>(wide.size()))));
    return wide;
}

// What a listener got after the marker, up to the end of that line.
std::string LineAfter(const std::string& said, const std::string& marker) {
    const size_t at = said.find(marker);
    if (at == std::string::npos) return std::string();
    const size_t from = at + marker.size();
    return said.substr(from, said.find('\n', from) - from);
}

TEST(DebugChannel, AListenerGetsTheBytesOutputDebugStringWGivesIt) {
    auto listener = StartListener({});
    ASSERT_NE(listener, nullptr) << "cannot start " << DBWIN_LISTENER;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Characters of the ANSI code page beside one it lacks and one beyond the
    // 16-bit range (the items are read in UTF-8, the channel has the ANSI
    // code page, as OutputDebugStringW's has); and a statement longer than
    // the listener's buffer, which comes in pieces of at most 4091 bytes (the
    // buffer less the process id and the zero), one after the other.
    const std::string mixed = "caf\xc3\xa9-\xe4\xb8\xad-\xf0\x9f\x98\x80";
    const std::string longName(5000, 'x');
    std::thread writer([&] {
        testsupport::ScopedEnv standard("MEROVIN_DEBUG_OUTPUT", nullptr);
        testsupport::ScopedEnv utf8("MEROVIN_CODEPAGE", "UTF-8");
        testsupport::LibraryHost host;
        testsupport::OpenedStudy s(host, host.dir().file("s.db"));
        ASSERT_TRUE(s.opened);
        for (const std::string& name : {mixed, longName}) {
            const std::string item = "{\"study_whiteprocess\":{\"processname\":\"" + name + "\"}}";
            EXPECT_EQ(s.study->AddWhiteProcess(item.c_str(), 0), STUDY_OK);
        }
    });
    const std::string longStatement = AddStatement(longName);
    const bool last = listener->WaitFor(longStatement.substr(4091), deadline);
    writer.join();
    ASSERT_TRUE(last);
    EXPECT_TRUE(listener->Said(longStatement.substr(0, 4091)));
    // The same statement through OutputDebugStringW, marked; the channel
    // delivers in order, so once the end is there the marked one is too.
    const std::string marker = "from OutputDebugStringW: ";
    OutputDebugStringW((Wide(marker) + Wide(AddStatement(mixed))).c_str());
    OutputDebugStringW(L"end");
    ASSERT_TRUE(listener->WaitFor("end", deadline));
    const std::string expected = LineAfter(listener->said(), marker);
    EXPECT_NE(expected.find("caf"), std::string::npos) << expected;  // the marked line came
    EXPECT_NE(listener->said().find("\n" + expected + "\n"), std::string::npos) << expected;
    listener->Kill();
}

// A listener that has stopped answering keeps the channel's objects, so the
// hosts still find it. Each of their texts must not wait for it in turn: the
// system's own writer waits 10 s a text, which makes 300 adds take 100
// minutes. Two threads write, as a host's do.
TEST(DebugChannel, AListenerThatStopsAnsweringHoldsNoStatementUp) {
    auto stalled = StartListener({"stall"});
    ASSERT_NE(stalled, nullptr) << "cannot start " << DBWIN_LISTENER;
    testsupport::ScopedEnv standard("MEROVIN_DEBUG_OUTPUT", nullptr);
    testsupport::LibraryHost first, second;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    auto a = std::async(std::launch::async, [&] { AddProcesses(first, "first", 300); });
    auto b = std::async(std::launch::async, [&] { AddProcesses(second, "second", 300); });
    const bool done = a.wait_until(deadline) == std::future_status::ready &&
                      b.wait_until(deadline) == std::future_status::ready;
    if (!done) {
        // The writers are stuck in the channel and cannot be joined.
        std::fprintf(stderr, "the adds did not end within 60 s: each text waited for the stalled listener\n");
        std::fflush(stderr);
        std::_Exit(1);
    }
    EXPECT_TRUE(stalled->WaitFor("stalled", deadline)) << "the listener was never written to";
    stalled->Kill();

    // Once the listener is gone and another has come, the echo is heard again.
    auto fresh = StartListener({});
    ASSERT_NE(fresh, nullptr) << "cannot start " << DBWIN_LISTENER;
    testsupport::OpenedStudy s(first, first.dir().file("later.db"));
    ASSERT_TRUE(s.opened);
    bool heard = false;
    const auto later = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (int i = 0; !heard && std::chrono::steady_clock::now() < later; ++i) {
        const std::string name = "later" + std::to_string(i) + ".exe";
        const std::string item = "{\"study_whiteprocess\":{\"processname\":\"" + name + "\"}}";
        ASSERT_EQ(s.study->AddWhiteProcess(item.c_str(), 0), STUDY_OK);
        heard = fresh->WaitFor(AddStatement(name), std::chrono::steady_clock::now() + std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(heard);
    fresh->Kill();
}

}  // namespace
