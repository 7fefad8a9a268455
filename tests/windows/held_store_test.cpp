// A store that another process holds while OpenStore runs (a copy or backup
// tool sharing it for reading only, or not at all): a hold that ends within
// the busy timeout is waited for and the store opened for writing; one that
// outlasts it leaves the store open for reading, and once it ends the next
// write succeeds without a new OpenStore. Either way the object never stays
// read-only for its life, and the log says so when it opened for reading only.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "support/library_host.h"
#include "support/table_api.h"

namespace {

struct Case {
    const char* name;
    const char* share;        // the holder's share mode
    const char* holdMs;       // how long it holds the file
    const char* busyTimeout;  // ROWKEEPER_BUSY_TIMEOUT_MS, or null for the default (5 s)
    bool outlastsTheWait;     // the store opens for reading only
};

class HeldStore : public ::testing::TestWithParam<Case> {};

TEST_P(HeldStore, TheStoreOpensAndTakesWritesOnceTheHoldEnds) {
    const Case& c = GetParam();
    std::unique_ptr<testsupport::ScopedEnv> wait;
    if (c.busyTimeout) wait.reset(new testsupport::ScopedEnv("ROWKEEPER_BUSY_TIMEOUT_MS", c.busyTimeout));
    testsupport::LibraryHost host;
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
// default busy timeout; 3 s outlasts a wait of 200 ms.
INSTANTIATE_TEST_SUITE_P(Holds, HeldStore,
                         ::testing::Values(Case{"SharedForReading", "read", "2000", nullptr, false},
                                           Case{"NotShared", "none", "2000", nullptr, false},
                                           Case{"OutlastingTheWait", "read", "3000", "200", true}),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace
