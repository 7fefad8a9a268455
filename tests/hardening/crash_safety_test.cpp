// A host killed at once (SIGKILL; TerminateProcess on Windows) while it adds a
// batch inside a transaction, while it commits, or after it committed: every
// time, the store opens again, SQLite finds it sound, and the table holds all
// of the batch or none of it. The kills land at named points where the child
// stops and waits; a smaller sweep of kills at random moments comes on top.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <random>

#include "hardening/hardening_support.h"
#include "support/library_host.h"
#include "support/table_api.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kItems = 100000;

class CrashSafety : public ::testing::Test {
protected:
    // A fresh store with its tables made, as the child finds it.
    std::string NewStore(int round) {
        const std::string db = files.file("round" + std::to_string(round) + ".db");
        testsupport::OpenedStudy s(host, db);
        EXPECT_TRUE(s.opened);
        return db;
    }

    // The child, stopping at the named point when one is given.
    std::unique_ptr<testsupport::Child> Start(const std::string& db, const std::string& stopAt = "") {
        std::vector<std::string> args{HARDENING_BATCH_CHILD, libraries.path(), db, std::to_string(kItems)};
        if (!stopAt.empty()) args.push_back(stopAt);
        auto child = testsupport::StartChild(args);
        if (!child) ADD_FAILURE() << "cannot start " << HARDENING_BATCH_CHILD;
        return child;
    }

    // Opens the store again after a kill; the number of batch rows it holds.
    int RowsAfterCrash(const std::string& db) {
        testsupport::OpenedStudy s(host, db);
        EXPECT_TRUE(s.opened) << db;
        const int rows = testsupport::CountOf(s.study, testsupport::ApiOf("TerminalInfo"));
        EXPECT_EQ(testsupport::IntegrityCheck(db), "ok") << db;
        if (rows == kItems) {
            // All of it, each item once with its own values.
            testsupport::CipherDb check(db);
            EXPECT_EQ(check.column("select count(distinct Os) || ' ' || min(Time) || ' ' || max(Time) || ' ' || "
                                   "sum(Os = 'batch ' || Time) from kelm_terminal_info_table"),
                      std::vector<std::string>{"100000 0 99999 100000"});
        }
        return rows;
    }

    testsupport::LibraryHost host;
    testsupport::TempDir libraries;  // the child loads the libraries from here
    testsupport::TempDir files;
};

TEST_F(CrashSafety, AHostKilledAtEachNamedPointLeavesAllOfTheBatchOrNone) {
    testsupport::CopyBuiltLibraries(libraries.path(), testsupport::kAllLibraries);
    struct Case {
        const char* point;
        bool stored;  // the batch is there after the kill
    };
    const Case cases[] = {
        {"opened", false},
        {"begun", false},
        {"half-added", false},
        {"added", false},
#ifndef _WIN32  // reached through SQLite, which the Windows DLL keeps to itself
        {"commit-journal", false},  // every page written, the journal not yet deleted
        {"commit-done", true},      // the journal deleted, CommitTransaction not yet returned
#endif
        {"committed", true},
    };
    int round = 0;
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.point);
        const std::string db = NewStore(++round);
        auto child = Start(db, testCase.point);
        ASSERT_TRUE(child);
        ASSERT_TRUE(child->WaitFor(std::string("stopped at ") + testCase.point, Clock::now() + std::chrono::minutes(5)))
            << "the child never reached " << testCase.point << " (it "
            << (child->Kill() ? "was killed)" : "ended by itself)");
        ASSERT_TRUE(child->Kill()) << "the child ended by itself";
        EXPECT_EQ(RowsAfterCrash(db), testCase.stored ? kItems : 0);
    }
}

// Kills at random moments, beside the named points: the seed is printed, and
// MEROVIN_CRASH_SEED runs one sweep again.
TEST_F(CrashSafety, AKilledBatchIsStoredWholeOrNotAtAll) {
    testsupport::CopyBuiltLibraries(libraries.path(), testsupport::kAllLibraries);
    using std::chrono::microseconds;
    const auto us = [](Clock::duration d) { return std::chrono::duration_cast<microseconds>(d).count(); };

    // One undisturbed run measures how long the batch and its commit take here.
    const std::string first = NewStore(0);
    auto started = Clock::now();
    auto calibration = Start(first);
    ASSERT_TRUE(calibration);
    ASSERT_TRUE(calibration->WaitFor("committing", started + std::chrono::minutes(5)))
        << "the child did not reach its commit (it " << (calibration->Kill() ? "was killed)" : "ended by itself)");
    const auto committing = Clock::now();
    ASSERT_TRUE(calibration->WaitFor("committed", committing + std::chrono::minutes(5)));
    const auto runTime = Clock::now() - started, commitTime = Clock::now() - committing;
    calibration->Kill();
    ASSERT_EQ(RowsAfterCrash(first), kItems);

    const char* seedText = std::getenv("MEROVIN_CRASH_SEED");
    const unsigned seed = seedText ? static_cast<unsigned>(std::strtoul(seedText, nullptr, 10)) : std::random_device{}();
    std::mt19937 random(seed);
    SCOPED_TRACE("MEROVIN_CRASH_SEED=" + std::to_string(seed));
    // Kills at any moment from the start of the child to past its commit;
    // kills once it has begun to commit; kills after CommitTransaction answered.
    enum When { kAnywhere, kInCommit, kAfterCommit };
    const std::vector<std::pair<When, int>> plan = {{kAnywhere, 4}, {kInCommit, 3}, {kAfterCommit, 1}};
    std::uniform_int_distribution<long long> anywhere(0, us(runTime) * 5 / 4);
    std::uniform_int_distribution<long long> inCommit(0, us(commitTime));
    std::uniform_int_distribution<long long> shortly(0, 50000);
    int kills = 0, none = 0, all = 0, saidBegun = 0, saidCommitting = 0, saidCommitted = 0;
    for (const auto& [when, times] : plan) {
        for (int i = 0; i < times; ++i) {
            SCOPED_TRACE("kill " + std::to_string(++kills));
            const std::string db = NewStore(kills);
            started = Clock::now();
            auto child = Start(db);
            ASSERT_TRUE(child);
            const auto deadline = started + std::chrono::minutes(5);
            switch (when) {
            case kAnywhere:
                child->WaitFor("never said", started + microseconds(anywhere(random)));
                break;
            case kInCommit:
                ASSERT_TRUE(child->WaitFor("committing", deadline));
                child->WaitFor("never said", Clock::now() + microseconds(inCommit(random)));
                break;
            case kAfterCommit:
                ASSERT_TRUE(child->WaitFor("committed", deadline));
                child->WaitFor("never said", Clock::now() + microseconds(shortly(random)));
                break;
            }
            ASSERT_TRUE(child->Kill()) << "the child ended by itself";
            const bool committed = child->Said("committed");
            saidBegun += child->Said("begun");
            saidCommitting += child->Said("committing") && !committed;
            saidCommitted += committed;

            const int rows = RowsAfterCrash(db);
            if (committed) EXPECT_EQ(rows, kItems) << "committed, yet the batch is not all there";
            else EXPECT_TRUE(rows == 0 || rows == kItems) << rows << " rows: part of the batch";
            none += rows == 0;
            all += rows == kItems;
        }
    }
    std::cout << "crash safety: " << kills << " kills (seed " << seed << "; the batch took " << us(runTime) / 1000
              << " ms, its commit " << us(commitTime) / 1000 << " ms): " << saidBegun
              << " after BeginTransaction, " << saidCommitting << " of them inside CommitTransaction and "
              << saidCommitted << " after it answered; the store then held none of the batch " << none
              << " times and all of it " << all << " times\n";
}

}  // namespace
