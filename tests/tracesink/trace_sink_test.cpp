// The log component as the library loads it: one object per process, one
// whole line per call, in the file that TRACESINK_LOG names.
#include <climits>
#include <cstdio>
#include <cstdarg>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "components/trace_sink.h"
#include "platform/platform.h"
#include "support/test_support.h"
#include "support/skip.h"

namespace {

void Narrow(ITraceSink* sink, int level, const char* file, int line, const char* format, ...) {
    va_list args;
    va_start(args, format);
    sink->LogNarrow(level, file, line, format, args);
    va_end(args);
}

void Wide(ITraceSink* sink, int level, const char* file, int line, const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    sink->LogWide(level, file, line, format, args);
    va_end(args);
}

const std::string kLibrary = std::string(testsupport::kLibDir) + "/" + testsupport::LibraryFile("tracesink");

// The line without its leading "2026-12-22 18:40:01.123 " (local time with
// milliseconds); "no time stamp: ..." when it does not start with one.
std::string AfterStamp(const std::string& line) {
    const std::string shape = "0000-00-00 00:00:00.000 ";  // 0 stands for a digit
    bool ok = line.size() >= shape.size();
    for (size_t i = 0; ok && i < shape.size(); ++i)
        ok = shape[i] == '0' ? line[i] >= '0' && line[i] <= '9' : line[i] == shape[i];
    return ok ? line.substr(shape.size()) : "no time stamp: " + line;
}

class TraceSinkTest : public ::testing::Test {
protected:
    // The object reads TRACESINK_LOG when it is made, on the first GetTraceSink.
    static void SetUpTestSuite() {
        dir_ = new testsupport::TempDir();
        logPath_ = dir_->file("trace.log");
        testsupport::SetEnv("TRACESINK_LOG", logPath_.c_str());
        platform::ModuleHandle module = platform::LoadModule(testsupport::Widen(kLibrary));
        ASSERT_NE(module, nullptr) << "cannot load " << kLibrary;
        getTraceSink_ = reinterpret_cast<GetTraceSinkFn>(
            platform::FindExport(module, TRACESINK_EXPORT_NAME));
        ASSERT_NE(getTraceSink_, nullptr);
        sink_ = getTraceSink_();
        ASSERT_NE(sink_, nullptr);
        sink_->SetModuleName(L"Merovin");
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    void SetUp() override {
        ASSERT_NE(sink_, nullptr);
        seen_ = testsupport::ReadFile(logPath_).size();
    }

    // The lines written since the test began (or since the last call).
    std::vector<std::string> NewLines() {
        std::string all = testsupport::ReadFile(logPath_);
        std::string fresh = all.substr(seen_);
        seen_ = all.size();
        EXPECT_TRUE(fresh.empty() || fresh.back() == '\n') << "the last line is cut";
        std::vector<std::string> lines;
        std::istringstream in(fresh);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    static testsupport::TempDir* dir_;
    static std::string logPath_;
    static GetTraceSinkFn getTraceSink_;
    static ITraceSink* sink_;
    size_t seen_ = 0;
};

testsupport::TempDir* TraceSinkTest::dir_ = nullptr;
std::string TraceSinkTest::logPath_;
GetTraceSinkFn TraceSinkTest::getTraceSink_ = nullptr;
ITraceSink* TraceSinkTest::sink_ = nullptr;

TEST_F(TraceSinkTest, LinesCarryTimeLevelModulePlaceAndMessage) {
    EXPECT_EQ(getTraceSink_(), sink_) << "one object per process";
    Narrow(sink_, 1, "Merovin", 145, "CMerovinCfg Get CreateRowKeeper Err = %d!", 2);
    Wide(sink_, 1, "config/library", 43, L"Library::init %ls Err = %d!",
         L"/opt/\u00e9t\u00e9/librowkeeper.so", 2);
    Narrow(sink_, 3, "Merovin", 215, "ConvJsonToObject Err = %s", "Value is not convertible to Int.");
    std::vector<std::string> lines = NewLines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(AfterStamp(lines[0]), "L1 Merovin Merovin:145 CMerovinCfg Get CreateRowKeeper Err = 2!");
    EXPECT_EQ(AfterStamp(lines[1]),
              "L1 Merovin config/library:43 Library::init /opt/\xc3\xa9t\xc3\xa9/librowkeeper.so "
              "Err = 2!");
    EXPECT_EQ(AfterStamp(lines[2]),
              "L3 Merovin Merovin:215 ConvJsonToObject Err = Value is not convertible to Int.");
}

TEST_F(TraceSinkTest, LongMessagesAreWrittenWhole) {
    std::string narrow(10000, 'n');
    narrow.back() = 'N';
    std::wstring wide(10000, L'w');
    wide.back() = L'\u00e9';
    Narrow(sink_, 1, "Merovin", 215, "[%s]", narrow.c_str());
    Wide(sink_, 1, "Merovin", 216, L"[%ls]", wide.c_str());
    std::vector<std::string> lines = NewLines();
    ASSERT_EQ(lines.size(), 2u);
    const std::string narrowTail = " Merovin:215 [" + narrow + "]";
    const std::string wideTail = " Merovin:216 [" + std::string(9999, 'w') + "\xc3\xa9]";
    EXPECT_EQ(lines[0].substr(lines[0].size() - std::min(lines[0].size(), narrowTail.size())),
              narrowTail);
    EXPECT_EQ(lines[1].substr(lines[1].size() - std::min(lines[1].size(), wideTail.size())),
              wideTail);
}

TEST_F(TraceSinkTest, ThreadsWriteWholeLines) {
    const int kThreads = 8, kLines = 300;
    const std::string payload(300, 'p');
    const std::wstring widePayload(300, L'p');
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kLines; ++i) {
                if (i % 2) Narrow(sink_, 1, "t", 1, "thread %d line %d %s", t, i, payload.c_str());
                else Wide(sink_, 1, "t", 1, L"thread %d line %d %ls", t, i, widePayload.c_str());
            }
        });
    for (auto& thread : threads) thread.join();

    std::set<std::pair<int, int>> seen;
    for (const std::string& line : NewLines()) {
        const std::string rest = AfterStamp(line);
        int t = -1, i = -1, end = 0;
        std::sscanf(rest.c_str(), "L1 Merovin t:1 thread %d line %d %n", &t, &i, &end);
        ASSERT_TRUE(end > 0 && rest.substr(static_cast<size_t>(end)) == payload)
            << "mixed or cut line: " << line;
        EXPECT_TRUE(seen.insert({t, i}).second) << line;
    }
    EXPECT_EQ(seen.size(), static_cast<size_t>(kThreads * kLines));
}

TEST_F(TraceSinkTest, EveryCallMakesExactlyOneLine) {
    Narrow(sink_, 1, "Merovin", 215, "forged\n%s\r", "2026-01-01 00:00:00.000 L1 Merovin x:1 ok");
    Wide(sink_, 1, "Merovin", 43, L"tab\there %ls", L"\x1b[0m");
    Narrow(sink_, 1, nullptr, 7, nullptr);
    std::vector<std::string> lines = NewLines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[0].find(" Merovin:215 forged\\n2026-01-01 00:00:00.000 L1 Merovin x:1 ok\\r"),
              std::string::npos)
        << lines[0];
    EXPECT_NE(lines[1].find(" Merovin:43 tab\\x09here \\x1B[0m"), std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find(" L1 Merovin ?:7 "), std::string::npos) << lines[2];
}

TEST_F(TraceSinkTest, LinesAboveTheLevelAreDropped) {
    sink_->SetLevel(1);
    Narrow(sink_, 2, "Merovin", 1, "dropped");
    Narrow(sink_, 1, "Merovin", 2, "kept");
    sink_->SetLevel(INT_MAX);
    sink_->Flush();
    std::vector<std::string> lines = NewLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("Merovin:2 kept"), std::string::npos) << lines[0];
}

TEST(TraceSinkLibrary, ExportsOnlyGetTraceSink) {
#ifdef _WIN32
    MEROVIN_SKIP() << "an ELF check (nm -D); the DLL's export table is checked with objdump";
#endif
    std::string symbols;
    ASSERT_EQ(testsupport::RunCommand("nm -D --defined-only '" + kLibrary + "'", &symbols), 0);
    std::istringstream in(symbols);
    std::vector<std::string> names;
    for (std::string line; std::getline(in, line);) names.push_back(line.substr(line.rfind(' ') + 1));
    EXPECT_EQ(names, std::vector<std::string>{"GetTraceSink"}) << symbols;
}

// Where a process's lines go when TRACESINK_LOG is unset, "stderr", or a file
// that cannot be opened.
// A log file that is renamed or deleted from outside (rotation) is made anew
// under its name for the next line; the old one keeps what it had.
TEST_F(TraceSinkTest, ARotatedOrDeletedFileIsMadeAnew) {
#ifdef _WIN32
    // Wine keeps a deleted file's name until its last handle closes (Windows
    // before POSIX delete semantics refuses to open it, which reopens too).
    const bool cases[] = {false};
#else
    const bool cases[] = {false, true};
#endif
    for (const bool deleted : cases) {
        SCOPED_TRACE(deleted ? "deleted" : "renamed");
        Narrow(sink_, 1, "before", 1, "old line");
        const std::string old = logPath_ + ".1";
        std::remove(old.c_str());
        ASSERT_EQ(deleted ? std::remove(logPath_.c_str()) : std::rename(logPath_.c_str(), old.c_str()), 0);
        Narrow(sink_, 1, "after", 2, "new line");
        const std::string now = testsupport::ReadFile(logPath_);
        EXPECT_NE(now.find("after:2 new line"), std::string::npos) << now;
        EXPECT_EQ(now.find("old line"), std::string::npos) << now;
        if (!deleted) {
            EXPECT_NE(testsupport::ReadFile(old).find("before:1 old line"), std::string::npos);
        }
        seen_ = now.size();
    }
}

// TRACESINK_LOG naming a file in folders that do not exist yet makes them; a
// relative name lies beside the library, whatever the working directory.
TEST(TraceSinkTarget, MissingFoldersAreMadeAndARelativeNameLiesBesideTheLibrary) {
    using testsupport::ShellQuote;
    testsupport::TempDir dir;
    const std::string relative = "trace-test-" + std::to_string(std::rand()) + "/sub/log.txt";
    const struct {
        std::string env, file;
    } cases[] = {
        {dir.file("a/b/c/log.txt"), dir.file("a/b/c/log.txt")},
        {relative, std::string(testsupport::kLibDir) + "/" + relative},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.env);
        testsupport::ScopedEnv target("TRACESINK_LOG", c.env.c_str());
        const std::string child = ShellQuote(std::string(testsupport::kBinDir) + "/tracesink_log_one_line") + " " +
                                  ShellQuote(kLibrary) + " " + ShellQuote("into the file");
        #ifdef _WIN32
        const std::string cd = "cd /d ";
#else
        const std::string cd = "cd ";
#endif
        ASSERT_EQ(testsupport::RunCommand(cd + ShellQuote(dir.path()) + " && " + child), 0);
        EXPECT_NE(testsupport::ReadFile(c.file).find("child:1 into the file"), std::string::npos);
    }
    std::filesystem::remove_all(std::string(testsupport::kLibDir) + "/" + relative.substr(0, relative.find('/')));
}

// With TRACESINK_LOG_MAX_KB a file never grows past the limit: the full one
// is kept as NAME.1 (replacing the one before) and a new one begun.
TEST(TraceSinkTarget, ALimitedFileKeepsOnePredecessor) {
    using testsupport::ShellQuote;
    testsupport::TempDir dir;
    const std::string log = dir.file("limited.log");
    testsupport::ScopedEnv target("TRACESINK_LOG", log.c_str());
    testsupport::ScopedEnv limit("TRACESINK_LOG_MAX_KB", "1");
    const std::string padding(80, 'x');
    for (int i = 0; i < 24; ++i) {
        const std::string child = ShellQuote(std::string(testsupport::kBinDir) + "/tracesink_log_one_line") + " " +
                                  ShellQuote(kLibrary) + " " + ShellQuote("line " + std::to_string(i) + " " + padding);
        ASSERT_EQ(testsupport::RunCommand(child), 0);
    }
    const std::string now = testsupport::ReadFile(log), before = testsupport::ReadFile(log + ".1");
    EXPECT_LE(now.size(), 1024u);
    EXPECT_LE(before.size(), 1024u);
    EXPECT_GT(before.size(), 1024u - 130);  // put aside only when the next line would not fit
    EXPECT_NE(now.find("line 23 "), std::string::npos) << now;
    EXPECT_EQ(before.find("line 0 "), std::string::npos) << "more than one predecessor was kept";
}

TEST(TraceSinkTarget, StandardErrorByDefaultAndWhenTheFileCannotBeOpened) {
    using testsupport::ShellQuote;
    const std::string child = ShellQuote(std::string(testsupport::kBinDir) + "/tracesink_log_one_line") + " " +
                              ShellQuote(kLibrary) + " " + ShellQuote("hello from the child");
    const struct {
        const char* env;  // TRACESINK_LOG, or null for unset
        bool complains;
    } cases[] = {
        {nullptr, false},
        {"stderr", false},
        {"STDERR", false},  // the word in any case, never a file named so
        {"StdErr", false},
        {nullptr, true},  // under a file, where no folder can be made: set below
    };
    const std::string underAFile = kLibrary + "/trace.log";
    for (const auto& c : cases) {
        const char* env = c.complains ? underAFile.c_str() : c.env;
        SCOPED_TRACE(env ? env : "unset");
        testsupport::ScopedEnv target("TRACESINK_LOG", env);
        std::string out;
        ASSERT_EQ(testsupport::RunCommand(child + " 2>&1 >" + testsupport::kNullDevice, &out), 0);
#ifdef _WIN32
        // Standard error is a text stream there: a line ends as Windows lines do.
        const std::string line = "L1 - child:1 hello from the child\r\n";
#else
        const std::string line = "L1 - child:1 hello from the child\n";
#endif
        ASSERT_GE(out.size(), line.size()) << out;
        EXPECT_EQ(AfterStamp(out.substr(out.rfind('\n', out.size() - 2) + 1)), line) << out;
        EXPECT_EQ(out.find("cannot open the log file named by TRACESINK_LOG, \"" + underAFile + "\"") !=
                      std::string::npos,
                  c.complains)
            << out;
    }
}

// "off" in any case writes the lines nowhere: not to standard error, not to a
// file of that name beside the library. TRACESINK_LOG_COPY's file gets every
// line wherever TRACESINK_LOG sends it (off, standard error or a file).
TEST(TraceSinkTarget, OffWritesNothingAndTheCopyGetsEveryLine) {
    using testsupport::ShellQuote;
    testsupport::TempDir dir;
    const std::string child = ShellQuote(std::string(testsupport::kBinDir) + "/tracesink_log_one_line") + " " +
                              ShellQuote(kLibrary) + " " + ShellQuote("copied line");
    const std::string copy = dir.file("copy.log"), log = dir.file("user.log");
    const struct {
        const char* env;
        bool toStandardError;
    } cases[] = {{"off", false}, {"OFF", false}, {"Off", false}, {"stderr", true}, {nullptr, false}};
    for (const auto& c : cases) {
        const char* env = c.env ? c.env : log.c_str();
        SCOPED_TRACE(env);
        std::remove(copy.c_str());
        std::remove(log.c_str());
        testsupport::ScopedEnv target("TRACESINK_LOG", env);
        testsupport::ScopedEnv copied("TRACESINK_LOG_COPY", copy.c_str());
        std::string err;
        ASSERT_EQ(testsupport::RunCommand(child + " 2>&1 >" + testsupport::kNullDevice, &err), 0);
        EXPECT_EQ(err.find("copied line") != std::string::npos, c.toStandardError) << err;
        EXPECT_NE(testsupport::ReadFile(copy).find("child:1 copied line"), std::string::npos);
        EXPECT_EQ(testsupport::FileExists(log), !c.env);
        if (!c.env) {
            EXPECT_NE(testsupport::ReadFile(log).find("child:1 copied line"), std::string::npos);
        }
        for (const char* word : {"off", "OFF", "Off", "stderr", "STDERR", "StdErr"}) {
            const std::string besideLibrary = std::string(testsupport::kLibDir) + "/" + word;
            EXPECT_FALSE(testsupport::FileExists(besideLibrary)) << word;
            std::remove(besideLibrary.c_str());  // so that one failure does not fail every later run
        }
    }
}

// A process without standard error (a service, a daemon that closed it) logs
// to the machine's log file. On Windows that lies under %ProgramData%, here a
// folder of the test's own; on Linux it is /var/log/merovin/merovin.log, seen
// from a mount namespace of the child's own in which the test's folder lies
// over /var/log, so that the machine's own folder is never written.
TEST(TraceSinkTarget, WithoutStandardErrorTheLinesGoToTheMachinesLogFile) {
    using testsupport::ShellQuote;
    testsupport::TempDir dir;
    const std::string child = ShellQuote(std::string(testsupport::kBinDir) + "/tracesink_log_one_line") + " " +
                              ShellQuote(kLibrary) + " " + ShellQuote("from a service") + " without-standard-error";
    testsupport::ScopedEnv target("TRACESINK_LOG", nullptr);
#ifdef _WIN32
    testsupport::ScopedEnv programData("ProgramData", dir.path().c_str());
    const std::string command = child, log = dir.file("Merovin\\log\\merovin.log");
#else
    const std::string ns = std::string("unshare ") + (geteuid() == 0 ? "" : "--user --map-root-user ") +
                           "--mount --propagation private sh -c ";
    const std::string over = "mount --bind " + ShellQuote(dir.path()) + " /var/log";
    if (testsupport::RunCommand(ns + ShellQuote(over) + " 2>/dev/null") != 0)
        MEROVIN_SKIP() << "no mount namespace of its own can be made here (unshare --mount)";
    const std::string command = ns + ShellQuote(over + " && exec " + child), log = dir.file("merovin/merovin.log");
#endif
    std::string out;
    ASSERT_EQ(testsupport::RunCommand(command, &out), 0) << out;
    const std::string lines = testsupport::ReadFile(log);
    EXPECT_NE(lines.find("L1 - child:1 from a service"), std::string::npos) << log << ": " << lines;
}

}  // namespace
