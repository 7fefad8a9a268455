// A host killed with SIGKILL while it adds a batch inside a transaction, while
// it commits, or after it committed: every time, the store opens again, SQLite
// finds it sound, and the table holds all of the batch or none of it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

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

// The batch child, its output read through a pipe.
class Child {
public:
    explicit Child(const std::vector<std::string>& args) {
        int fds[2];
        if (pipe(fds) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(fds[1], STDOUT_FILENO);
            close(fds[0]);
            close(fds[1]);
            std::vector<char*> argv;
            for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(fds[1]);
        out_ = fds[0];
    }
    ~Child() {
        Kill();
        if (out_ >= 0) close(out_);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool started() const { return pid_ > 0; }

    // Reads what the child says until it has said line or the deadline passed.
    bool WaitFor(const std::string& line, Clock::time_point deadline) {
        while (!Said(line)) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) return false;
            pollfd p{out_, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            if (!ReadSome()) return Said(line);  // the child ended
        }
        return true;
    }

    // SIGKILL, then everything the child wrote before it died. The exit
    // status is its own when it ended before the signal.
    int Kill() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status_, 0);
            pid_ = -1;
            while (ReadSome()) {
            }
        }
        return status_;
    }

    bool Said(const std::string& line) const { return said_.find(line + "\n") != std::string::npos; }

private:
    bool ReadSome() {
        char chunk[256];
        ssize_t n = read(out_, chunk, sizeof chunk);
        if (n <= 0) return false;
        said_.append(chunk, static_cast<size_t>(n));
        return true;
    }

    pid_t pid_ = -1;
    int out_ = -1;
    int status_ = 0;
    std::string said_;
};

class CrashSafety : public ::testing::Test {
protected:
    // A fresh store with its tables made, as the child finds it.
    std::string NewStore(int round) {
        const std::string db = files.file("round" + std::to_string(round) + ".db");
        testsupport::OpenedStudy s(host, db);
        EXPECT_TRUE(s.opened);
        return db;
    }

    std::unique_ptr<Child> Start(const std::string& db) {
        auto child = std::make_unique<Child>(std::vector<std::string>{
            HARDENING_BATCH_CHILD, libraries.path(), db, std::to_string(kItems)});
        EXPECT_TRUE(child->started());
        return child;
    }

    // Opens the store again after a kill; the number of batch rows it holds.
    int RowsAfterCrash(const std::string& db) {
        testsupport::OpenedStudy s(host, db);
        EXPECT_TRUE(s.opened) << db;
        const int rows = testsupport::CountOf(s.study, testsupport::ApiOf("TerminalInfo"));
        EXPECT_EQ(hardening::IntegrityCheck(db), "ok") << db;
        if (rows == kItems) {
            // All of it, each item once with its own values.
            hardening::Database check(db);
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

TEST_F(CrashSafety, AKilledBatchIsStoredWholeOrNotAtAll) {
    testsupport::CopyBuiltLibraries(libraries.path(), testsupport::kAllLibraries);
    using std::chrono::microseconds;
    const auto us = [](Clock::duration d) { return std::chrono::duration_cast<microseconds>(d).count(); };

    // One undisturbed run measures how long the batch and its commit take here.
    const std::string first = NewStore(0);
    auto started = Clock::now();
    auto calibration = Start(first);
    ASSERT_TRUE(calibration->WaitFor("committing", started + std::chrono::minutes(5)))
        << "the child did not reach its commit; exit status " << calibration->Kill();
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
    const std::vector<std::pair<When, int>> plan = {{kAnywhere, 12}, {kInCommit, 8}, {kAfterCommit, 4}};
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
            const int status = child->Kill();
            ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended by itself with status " << status;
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
