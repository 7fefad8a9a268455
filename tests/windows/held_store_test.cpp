// A store that another process holds for a moment while OpenStore runs (a
// copy or backup tool sharing it for reading only, or not at all) is waited
// for and opened for writing: the object never stays read-only for its life.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "support/library_host.h"
#include "support/table_api.h"

namespace {

struct Case {
    const char* name;
    const char* share;  // the holder's share mode
};

class HeldStore : public ::testing::TestWithParam<Case> {};

TEST_P(HeldStore, OpenStoreWaitsForTheHoldAndOpensForWriting) {
    testsupport::LibraryHost host;
    const std::string db = host.dir().file("held.db");
    {
        testsupport::OpenedStudy s(host, db);
        ASSERT_TRUE(s.opened);
    }
    // Held for 2 s: longer than SQLite's own retries (about 1.4 s), well
    // within the busy timeout (5 s).
    auto holder = testsupport::StartChild({FILE_HOLDER, db, GetParam().share, "2000"});
    ASSERT_NE(holder, nullptr);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    ASSERT_TRUE(holder->WaitFor("holding", deadline));
    testsupport::OpenedStudy s(host, db);
    EXPECT_TRUE(s.opened) << host.Log();
    EXPECT_TRUE(holder->WaitFor("released", deadline));
    EXPECT_EQ(s.study->AddWhiteProcess("{\"study_whiteprocess\":{\"processname\":\"after.exe\"}}", 0), STUDY_OK)
        << host.Log();
    EXPECT_EQ(testsupport::CountOf(s.study, testsupport::ApiOf("WhiteProcess")), 1);
}

// A hold that outlasts the wait leaves the store open for reading; once it
// ends, the next write finds it open for writing, with no new OpenStore.
TEST(HeldStoreLonger, TheNextWriteAfterTheHoldSucceeds) {
    testsupport::ScopedEnv wait("ROWKEEPER_BUSY_TIMEOUT_MS", "200");
    testsupport::LibraryHost host;
    const std::string db = host.dir().file("held.db");
    {
        testsupport::OpenedStudy s(host, db);
        ASSERT_TRUE(s.opened);
    }
    auto holder = testsupport::StartChild({FILE_HOLDER, db, "read", "3000"});
    ASSERT_NE(holder, nullptr);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    ASSERT_TRUE(holder->WaitFor("holding", deadline));
    testsupport::OpenedStudy s(host, db);
    EXPECT_TRUE(s.opened) << host.Log();
    EXPECT_TRUE(holder->WaitFor("released", deadline));
    EXPECT_EQ(s.study->AddWhiteProcess("{\"study_whiteprocess\":{\"processname\":\"after.exe\"}}", 0), STUDY_OK)
        << host.Log();
    EXPECT_EQ(testsupport::CountOf(s.study, testsupport::ApiOf("WhiteProcess")), 1);
}

INSTANTIATE_TEST_SUITE_P(Holds, HeldStore,
                         ::testing::Values(Case{"SharedForReading", "read"}, Case{"NotShared", "none"}),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace
