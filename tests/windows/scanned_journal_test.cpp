// An on-access scanner that opens the study's rollback journal, sharing it for
// reading and writing, while the host runs its batches: every batch commits
// and is stored. (A journal deleted at each commit, as SQLite does by default,
// stays visible under such a scanner with its old pages, and was played back
// over committed batches.) A scanner that does not share writing (share mode
// 0 or 1) is not covered yet: under Wine, with share mode 0 every commit
// answered 1 and none was stored.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/library_host.h"

namespace {

struct Case {
    const char* name;
    const char* share;  // the scanner's CreateFileW share mode
};

class ScannedJournal : public ::testing::TestWithParam<Case> {};

std::string Item(int i) { return "{\"study_whiteprocess\":{\"processname\":\"batch" + std::to_string(i) + ".exe\"}}"; }

int Batch(IMerovinCfg* study, int i) {
    if (study->BeginTransaction() != 1) return 0;
    study->AddWhiteProcess(Item(i).c_str(), 0);
    return study->CommitTransaction();
}

TEST_P(ScannedJournal, EveryBatchCommitsAndIsStored) {
    const Case& c = GetParam();
    testsupport::LibraryHost host;
    const std::string db = host.dir().file("scanned.db");
    {
        testsupport::OpenedStudy first(host, db);
        ASSERT_TRUE(first.opened) << host.Log();
        ASSERT_EQ(Batch(first.study, -1), 1) << host.Log();
    }
    ASSERT_TRUE(testsupport::FileExists(db + "-journal")) << "the journal is not kept between batches";

    // The scanner takes the journal while no connection has it open (an open
    // connection keeps it open between its batches, shared for reading and
    // writing only, which keeps out a scanner that shares less).
    auto scanner = testsupport::StartChild({FILE_HOLDER, db + "-journal", c.share, "600000"});
    ASSERT_NE(scanner, nullptr);
    ASSERT_TRUE(scanner->WaitFor("holding", std::chrono::steady_clock::now() + std::chrono::seconds(60)))
        << scanner->said();
    testsupport::OpenedStudy s(host, db);
    ASSERT_TRUE(s.opened) << host.Log();
    std::vector<int> answers;
    for (int i = 0; i < 20; ++i) answers.push_back(Batch(s.study, i));
    scanner->Kill();

    char* json = nullptr;
    int length = 0;
    ASSERT_EQ(s.study->GetWhiteProcessList(&json, &length), STUDY_OK) << host.Log();
    const std::string list(json, static_cast<size_t>(length));
    s.study->FreeBuffer(json);
    for (int i = 0; i < 20; ++i) {
        SCOPED_TRACE("batch " + std::to_string(i));
        EXPECT_EQ(answers[i], 1) << host.Log();
        EXPECT_NE(list.find("\"batch" + std::to_string(i) + ".exe\""), std::string::npos) << "not stored";
    }
    // Once the scanner has gone, batches are stored again.
    EXPECT_EQ(Batch(s.study, 99), 1) << host.Log();
}

INSTANTIATE_TEST_SUITE_P(ShareModes, ScannedJournal,
                         ::testing::Values(Case{"ReadWriteSharing", "3"}, Case{"ReadWriteDeleteSharing", "7"}),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace
