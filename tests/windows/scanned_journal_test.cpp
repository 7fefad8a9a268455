// An on-access scanner that opens the study's rollback journal while the host
// runs its batches, with each share mode a scanner may use: a commit that
// answers 1 is stored, one that answers 0 stored nothing, and where the
// scanner keeps the journal from being written the log names the system's
// refusal. (A journal deleted at each commit, as SQLite does by default, stays
// visible under such a scanner with its old pages, and was once played back
// over committed batches.)
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/library_host.h"

namespace {

struct Case {
    const char* name;
    const char* share;  // the scanner's CreateFileW share mode
    bool commits;       // every batch can be stored while it holds the journal
};

class ScannedJournal : public ::testing::TestWithParam<Case> {};

std::string Item(int i) { return "{\"study_whiteprocess\":{\"processname\":\"batch" + std::to_string(i) + ".exe\"}}"; }

int Batch(IMerovinCfg* study, int i) {
    if (study->BeginTransaction() != 1) return 0;
    study->AddWhiteProcess(Item(i).c_str(), 0);
    return study->CommitTransaction();
}

TEST_P(ScannedJournal, EveryCommitThatAnswersOneIsStoredAndNoOther) {
    const Case& c = GetParam();
    testsupport::LibraryHost host;
    const std::string db = host.dir().file("scanned.db");
    testsupport::OpenedStudy s(host, db);
    ASSERT_TRUE(s.opened) << host.Log();
    ASSERT_EQ(Batch(s.study, -1), 1) << host.Log();
    ASSERT_TRUE(testsupport::FileExists(db + "-journal")) << "the journal is not kept between batches";

    auto scanner = testsupport::StartChild({FILE_HOLDER, db + "-journal", c.share, "600000"});
    ASSERT_NE(scanner, nullptr);
    ASSERT_TRUE(scanner->WaitFor("holding", std::chrono::steady_clock::now() + std::chrono::seconds(60)));
    std::vector<int> answers;
    for (int i = 0; i < 20; ++i) answers.push_back(Batch(s.study, i));
    scanner->Kill();

    char* json = nullptr;
    int length = 0;
    ASSERT_EQ(s.study->GetWhiteProcessList(&json, &length), STUDY_OK) << host.Log();
    const std::string list(json, static_cast<size_t>(length));
    s.study->FreeBuffer(json);
    bool anyRefused = false;
    for (int i = 0; i < 20; ++i) {
        SCOPED_TRACE("batch " + std::to_string(i));
        const bool stored = list.find("\"batch" + std::to_string(i) + ".exe\"") != std::string::npos;
        EXPECT_EQ(stored, answers[i] == 1) << "commit answered " << answers[i];
        if (c.commits) EXPECT_EQ(answers[i], 1) << host.Log();
        anyRefused = anyRefused || answers[i] != 1;
    }
    if (!c.commits) {
        EXPECT_TRUE(anyRefused);
        EXPECT_NE(host.Log().find("(Windows error 32: "), std::string::npos) << host.Log();
    }
    // Once the scanner has gone, batches are stored again.
    EXPECT_EQ(Batch(s.study, 99), 1) << host.Log();
}

INSTANTIATE_TEST_SUITE_P(ShareModes, ScannedJournal,
                         ::testing::Values(Case{"NoSharing", "0", false}, Case{"ReadSharing", "1", false},
                                           Case{"ReadWriteSharing", "3", true},
                                           Case{"ReadWriteDeleteSharing", "7", true}),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace
