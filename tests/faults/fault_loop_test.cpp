// A batch of adds and its commit with a fault at every step it takes: the
// Nth write, sync, truncate or lock fails (once, or from then on as a full
// disk does), for every N the batch reaches. After each: no crash, answers
// that say what was stored (a commit of 0 leaves nothing of its batch, a
// commit of 1 after adds that all succeeded leaves all of it), a sound
// study, and the next batch on the same object, with the fault gone, stored.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "faults/fault_vfs.h"
#include "hardening/hardening_support.h"
#include "support/library_host.h"

namespace {

using faultvfs::Action;
using testsupport::LibraryHost;
using testsupport::OpenedStudy;

constexpr int kItems = 10;

std::string BatchDocument(int batch) {
    std::string json = "{\"study_whiteprocess\":[";
    for (int i = 0; i < kItems; ++i) {
        // Spread over the index, so that items change pages of their own.
        const unsigned scatter = (static_cast<unsigned>(batch * kItems + i) * 2654435761u) >> 8;
        char name[64];
        std::snprintf(name, sizeof name, "%06x-b%d-%d", scatter, batch, i);
        json += std::string(i ? "," : "") + "{\"processname\":\"" + name + "\",\"size\":" + std::to_string(i) +
                ",\"md5\":\"0123456789abcdef0123456789abcdef\"}";
    }
    return json + "]}";
}

struct Answer {
    int add;
    int commit;
};

Answer RunBatch(IMerovinCfg* study, int batch) {
    study->BeginTransaction();
    const int add = study->AddWhiteProcessList(BatchDocument(batch).c_str(), 0);
    return {add, study->CommitTransaction()};
}

int RowsOf(testsupport::CipherDb& db, int batch) {
    const auto rows = db.column("SELECT count(*) FROM whiteprocess_table WHERE processname LIKE '%-b" +
                                std::to_string(batch) + "-%'");
    return rows.size() == 1 ? std::stoi(rows[0]) : -1;
}

int Failures() { return ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count(); }

TEST(FaultAtEveryStep, ABatchAndItsCommitAnswerWhatWasStored) {
    faultvfs::Install();
    struct Fault {
        const char* name;
        faultvfs::Step step;
        Action action;
        bool sticky;
    };
    const Fault faults[] = {
        {"write fails once", faultvfs::kWrite, Action::kIoError, false},
        {"disk full from then on", faultvfs::kWrite, Action::kDiskFull, true},
        {"sync fails once", faultvfs::kSync, Action::kIoError, false},
        {"journal delete fails once", faultvfs::kDelete, Action::kIoError, false},
        {"lock fails once", faultvfs::kLock, Action::kIoError, false},
        {"lock busy from then on", faultvfs::kLock, Action::kBusy, true},
    };
    // A lock that stays busy is waited for up to the busy timeout: keep it short.
    testsupport::ScopedEnv busy("ROWKEEPER_BUSY_TIMEOUT_MS", "20");
    LibraryHost host;
    testsupport::TempDir dir;
    const std::string path = dir.file("study.db");
    OpenedStudy opened(host, path);
    ASSERT_TRUE(opened.opened);
    IMerovinCfg* study = opened.study;
    ASSERT_EQ(RunBatch(study, 0).commit, 1);  // some rows and pages before the faults
    testsupport::CipherDb checker(path);

    int batch = 1, steps = 0;
    for (const Fault& fault : faults) {
        int n = 1;
        for (;; ++n) {
            SCOPED_TRACE(std::string(fault.name) + ", step " + std::to_string(n));
            const int failuresBefore = Failures();
            faultvfs::Arm(fault.step, n, fault.action, fault.sticky);
            const int faulted = batch++;
            const Answer answer = RunBatch(study, faulted);
            const bool fired = faultvfs::Fired();
            faultvfs::Disarm();
            if (!fired) {
                // Past the last step of its kind: the batch went through untouched.
                EXPECT_EQ(answer.add, STUDY_OK);
                EXPECT_EQ(answer.commit, 1);
                break;
            }
            ++steps;
            const int rows = RowsOf(checker, faulted);
            if (!answer.commit) {
                EXPECT_EQ(rows, 0) << "add=" << answer.add << ", commit 0";
            } else if (answer.add == STUDY_OK) {
                EXPECT_EQ(rows, kItems) << "told stored";
            }
            const int next = batch++;
            const Answer after = RunBatch(study, next);
            EXPECT_EQ(after.add, STUDY_OK);
            EXPECT_EQ(after.commit, 1);
            EXPECT_EQ(RowsOf(checker, next), kItems);
            if (Failures() > failuresBefore) break;  // one report per fault is enough
        }
        std::printf("%s: %d steps\n", fault.name, n - 1);
        EXPECT_GT(n, 1) << fault.name << ": the batch took no such step";
    }
    std::vector<std::string> integrity = checker.column("PRAGMA integrity_check");
    EXPECT_EQ(integrity, std::vector<std::string>{"ok"});
    std::printf("%d faulted steps in all\n", steps);
}

}  // namespace
