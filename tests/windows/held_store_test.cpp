// A store that another process holds while OpenStore runs (a copy or backup
// tool sharing it for reading only, or not at all): a hold that ends within
// the busy timeout is waited for and the store opened for writing; one that
// outlasts it leaves the store open for reading, and once it ends the next
// write succeeds without a new OpenStore. Either way the object never stays
// read-only for its life, and the log says so when it opened for reading only.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <memory>
#include <string>

#include "support/library_host.h"
#include "support/table_api.h"

namespace {

// A variable set as a service host sets it: in the process's environment only
// (SetEnvironmentVariableW). Once the C runtime has made its copy (the host's
// _putenv of TRACESINK_LOG made it), getenv no longer sees such a value.
class HostVariable {
public:
    HostVariable(const wchar_t* name, const wchar_t* value) : name_(name) {
        wchar_t old[256];
        const DWORD n = GetEnvironmentVariableW(name, old, 256);
        had_ = n > 0 && n < 256;
        if (had_) old_.assign(old, n);
        SetEnvironmentVariableW(name, value);
    }
    ~HostVariable() { SetEnvironmentVariableW(name_, had_ ? old_.c_str() : nullptr); }
    HostVariable(const HostVariable&) = delete;
    HostVariable& operator=(const HostVariable&) = delete;

private:
    const wchar_t* name_;
    bool had_ = false;
    std::wstring old_;
};

struct Case {
    const char* name;
    const char* share;        // the holder's share mode
    const char* holdMs;       // how long it holds the file
    const wchar_t* busyTimeout;  // ROWKEEPER_BUSY_TIMEOUT_MS, or null for the default (5 s)
    bool outlastsTheWait;     // the store opens for reading only
};

class HeldStore : public ::testing::TestWithParam<Case> {};

TEST_P(HeldStore, TheStoreOpensAndTakesWritesOnceTheHoldEnds) {
    const Case& c = GetParam();
    testsupport::LibraryHost host;
    std::unique_ptr<HostVariable> wait;  // read by the executor at each open
    if (c.busyTimeout) wait.reset(new HostVariable(L"ROWKEEPER_BUSY_TIMEOUT_MS", c.busyTimeout));
    const std::string db = host.dir().file("held.db");
    {
        testsupport::OpenedStudy s(host, db);
        ASSERT_TRUE(s.opened);
    }
    auto holder = testsupport::StartChild({FILE_HOLDER, db, c.share, c.holdMs});
    ASSERT_NE(holder, nullptr);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    ASSERT_TRUE(holder->WaitFor("holding", deadline));
    testsupport::OpenedStudy s(host, db);
    EXPECT_TRUE(s.opened) << host.Log();
    const std::string log = host.Log();
    EXPECT_EQ(log.find("Merovin:232 CMerovinCfg OpenStore ReadOnly = the database '") != std::string::npos,
              c.outlastsTheWait)
        << log;
    if (c.outlastsTheWait) {
        EXPECT_NE(log.find("' is open for reading only: another process holds it (Windows error 32: "), std::string::npos)
            << log;
    }
    EXPECT_TRUE(holder->WaitFor("released", deadline));
    EXPECT_EQ(s.study->AddWhiteProcess("{\"study_whiteprocess\":{\"processname\":\"after.exe\"}}", 0), STUDY_OK)
        << host.Log();
    EXPECT_EQ(testsupport::CountOf(s.study, testsupport::ApiOf("WhiteProcess")), 1);
}

// 2 s is longer than SQLite's own retries (about 1.4 s) and well within the
// default busy timeout; 3 s outlasts a wait of 200 ms, set as a service host sets
// it (the default 5 s wait would see the hold end and open the store for writing).
INSTANTIATE_TEST_SUITE_P(Holds, HeldStore,
                         ::testing::Values(Case{"SharedForReading", "read", "2000", nullptr, false},
                                           Case{"NotShared", "none", "2000", nullptr, false},
                                           Case{"OutlastingTheWait", "read", "3000", L"200", true},
                                           // Sharing writing as well keeps nobody waiting.
                                           Case{"SharedForReadingAndWriting", "3", "2000", nullptr, false},
                                           Case{"SharedForReadingAndWritingPastTheWait", "3", "3000", L"200", false}),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

// A hold without any sharing that outlasts the wait: the store cannot be
// opened at all, and the log says who is in the way, not what to do with the
// path; once the hold ends the same object opens it at its next call.
TEST(HeldStoreUnshared, PastTheWaitTheLogNamesTheHold) {
    testsupport::LibraryHost host;
    HostVariable wait(L"ROWKEEPER_BUSY_TIMEOUT_MS", L"200");
    const std::string db = host.dir().file("held.db");
    {
        testsupport::OpenedStudy s(host, db);
        ASSERT_TRUE(s.opened);
    }
    auto holder = testsupport::StartChild({FILE_HOLDER, db, "none", "4000"});
    ASSERT_NE(holder, nullptr);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    ASSERT_TRUE(holder->WaitFor("holding", deadline));
    testsupport::OpenedStudy s(host, db);
    EXPECT_FALSE(s.opened);
    const std::string log = host.Log();
    EXPECT_NE(log.find("Windows error 32: "), std::string::npos) << log;
    EXPECT_NE(log.find("another program holds the study"), std::string::npos) << log;
    EXPECT_EQ(log.find("writable directory"), std::string::npos) << log;
    EXPECT_TRUE(holder->WaitFor("released", deadline));
    // The next call tries the path OpenStore was given once more, and opens it.
    EXPECT_EQ(s.study->AddWhiteProcess("{\"study_whiteprocess\":{\"processname\":\"after.exe\"}}", 0), STUDY_OK)
        << host.Log();
    EXPECT_EQ(testsupport::CountOf(s.study, testsupport::ApiOf("WhiteProcess")), 1);
}

}  // namespace
