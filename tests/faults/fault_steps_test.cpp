// A fault at every step: for each N, the Nth file-system step of an operation
// fails (an I/O error, a full disk) or the process ends right there, and the
// answers and the store must stay honest:
//   - a batch whose commit answered 1 with every add OK is stored whole; one
//     whose commit answered 0 left nothing of itself;
//   - OpenStore that answered false left no store behind it that later opens
//     differently, and a plain study is either as it was, byte for byte, or
//     encrypted with every row;
//   - the store is sound (integrity_check) and the next operation, once the
//     fault is gone, works.
// Each loop runs until N is past the last step of the operation, and says how
// many steps it covered.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "faults/cheap_key_derivation.h"
#include "faults/fault_vfs.h"
#include "faults/plain_study.h"
#include "hardening/hardening_support.h"
#include "support/library_host.h"
#include "support/test_support.h"

namespace {

using faultvfs::Action;
using testsupport::LibraryHost;
using testsupport::OpenedStudy;

constexpr int kStoredRows = 5;
constexpr int kBatch = 10;
constexpr long kNever = 1L << 40;  // a step no operation reaches

// The shim goes in before anything opens a store; every store is keyed cheaply,
// since the loops open one for every step.
struct InstallFaults : ::testing::Environment {
    void SetUp() override {
        faultvfs::Install();
        faultloops::CheapKeyDerivation();
    }
};
::testing::Environment* const installed = ::testing::AddGlobalTestEnvironment(new InstallFaults);

std::string Items(int from, int count) {
    std::string json = "{\"study_script\":[";
    for (int i = from; i < from + count; ++i)
        json += std::string(i == from ? "" : ",") + "{\"fullpath\":\"C:\\\\s" + std::to_string(i) +
                ".bat\",\"size\":" + std::to_string(i) + ",\"md5\":\"m\",\"type\":1,\"reserve\":0}";
    return json + "]}";
}

int Rows(IMerovinCfg* study) {
    int count = -1;
    return study->GetScriptCount(&count) == STUDY_OK ? count : -1;
}

// What a host is told of one batch in one transaction.
struct Told {
    bool added = false;     // AddScriptList answered STUDY_OK
    bool committed = false;  // CommitTransaction answered 1
    bool stored() const { return added && committed; }
};
Told Batch(IMerovinCfg* study, int from, int count) {
    study->BeginTransaction();
    Told told;
    told.added = study->AddScriptList(Items(from, count).c_str(), 0) == STUDY_OK;
    told.committed = study->CommitTransaction() == 1;
    return told;
}
bool StoreBatch(IMerovinCfg* study, int from, int count) { return Batch(study, from, count).stored(); }

class FaultSteps : public ::testing::Test {
protected:
    void TearDown() override { faultvfs::Disarm(); }

    // A study holding kStoredRows rows, copied for every step.
    std::string Base() {
        const std::string base = dir.file("base.db");
        if (!testsupport::FileExists(base)) {
            OpenedStudy s(host, base);
            EXPECT_TRUE(s.opened);
            EXPECT_TRUE(StoreBatch(s.study, 0, kStoredRows));
        }
        return testsupport::ReadFile(base);
    }

    // After a fault: sound, holding expected rows (any of them when expected is
    // -1), and a new batch stores as usual.
    void ExpectSoundAndWorking(const std::string& path, int low, int high) {
        EXPECT_EQ(testsupport::IntegrityCheck(path), "ok");
        OpenedStudy s(host, path);
        ASSERT_TRUE(s.opened) << host.Log();
        const int rows = Rows(s.study);
        EXPECT_GE(rows, low);
        EXPECT_LE(rows, high);
        EXPECT_TRUE(StoreBatch(s.study, 1000, 1)) << "the next batch after the fault";
        EXPECT_EQ(Rows(s.study), rows + 1);
    }

    // Runs step(0) once without a fault, counting the operation's steps, then
    // step(n) for every step n (for every MEROVIN_FAULT_STRIDE-th and the last
    // one where that is set). Each step(n) arms the fault at n itself
    // (Arm(mask, n ? n : kNever, ...)) and answers whether it happened.
    // Returns the steps the operation took.
    long EveryStep(const char* what, const std::function<bool(long)>& step) {
        long stride = 1;
        if (const char* every = std::getenv("MEROVIN_FAULT_STRIDE")) stride = std::max(1L, std::atol(every));
        {
            SCOPED_TRACE(std::string(what) + ", without a fault");
            EXPECT_FALSE(step(0));
        }
        const long steps = faultvfs::StepsSeen();
        faultvfs::Disarm();
        long tried = 0;
        for (long n = 1; n <= steps && !HasFatalFailure(); n = n == steps ? steps + 1 : std::min(n + stride, steps)) {
            SCOPED_TRACE(std::string(what) + ", fault at step " + std::to_string(n) + " of " + std::to_string(steps));
            EXPECT_TRUE(step(n)) << "the fault did not happen";
            faultvfs::Disarm();
            ++tried;
        }
        std::printf("%s: %ld steps, a fault tried at %ld of them\n", what, steps, tried);
        return steps;
    }

    // Runs body in a child process whose file system ends the process at the
    // nth step of the kinds in mask; true when it ended there. With n 0 the
    // body runs here, its steps counted.
    bool CutOffAt(long n, unsigned mask, const std::function<bool()>& body) {
        if (n == 0) {
            faultvfs::Arm(mask, kNever, Action::kKill);
            EXPECT_TRUE(body()) << "the operation failed without a fault";
            faultvfs::Disarm();
            return false;
        }
        std::fflush(nullptr);
        const pid_t child = fork();
        if (child == 0) {
            faultvfs::Arm(mask, n, Action::kKill);
            _exit(body() ? 0 : 1);
        }
        int status = 0;
        EXPECT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status));
        EXPECT_NE(WEXITSTATUS(status), 1) << "the operation failed without a fault";
        return WIFEXITED(status) && WEXITSTATUS(status) == 137;
    }

    testsupport::TempDir dir;
    LibraryHost host;
};

TEST_F(FaultSteps, ABatchAndItsCommitAreStoredWholeOrNotAtAll) {
    const std::string base = Base();
    const std::string path = dir.file("batch.db");
    for (Action action : {Action::kIoError, Action::kDiskFull}) {
        const long steps = EveryStep(action == Action::kIoError ? "batch, I/O error" : "batch, disk full", [&](long n) {
            testsupport::WriteFile(path, base);
            Told told;
            {
                OpenedStudy s(host, path);
                EXPECT_TRUE(s.opened);
                if (!s.opened) return false;
                faultvfs::Arm(faultvfs::kEveryStep, n ? n : kNever, action);
                told = Batch(s.study, 100, kBatch);
                faultvfs::Disarm();
            }
            const bool fired = faultvfs::Fired();
            if (told.stored())  // every item stored
                ExpectSoundAndWorking(path, kStoredRows + kBatch, kStoredRows + kBatch);
            else if (!told.committed)  // nothing of the batch stored
                ExpectSoundAndWorking(path, kStoredRows, kStoredRows);
            else  // committed, with items that were refused: those are missing
                ExpectSoundAndWorking(path, kStoredRows, kStoredRows + kBatch - 1);
            return fired;
        });
        EXPECT_GT(steps, 5);
    }
}

// A batch so large that its pages spill into the file before the commit, and
// the first write of that spill, to the rollback journal, fails: SQLite rolls
// the whole transaction back. A BeginTransaction before the commit starts no
// fresh batch to commit in its place: the next add is refused, the commit
// answers 0, and nothing of either add is stored.
TEST_F(FaultSteps, ABatchRolledBackBySQLiteStaysLostThroughASecondBegin) {
    testsupport::ScopedEnv smallCache("ROWKEEPER_CACHE_KIB", "100");  // read when the store opens
    const std::string path = dir.file("rolled-back.db");
    testsupport::WriteFile(path, Base());
    {
        OpenedStudy s(host, path);
        ASSERT_TRUE(s.opened) << host.Log();
        ASSERT_EQ(s.study->BeginTransaction(), 1);
        faultvfs::Arm(faultvfs::kWrite, 1, Action::kIoError);
        EXPECT_NE(s.study->AddScriptList(Items(100, 4000).c_str(), 0), STUDY_OK);
        faultvfs::Disarm();
        ASSERT_TRUE(faultvfs::Fired()) << "the batch never spilled into the file";
        s.study->BeginTransaction();
        EXPECT_NE(s.study->AddScriptList(Items(9000, 1).c_str(), 0), STUDY_OK) << "a write after the second begin";
        EXPECT_EQ(s.study->CommitTransaction(), 0);
        EXPECT_EQ(Rows(s.study), kStoredRows);
    }
    ExpectSoundAndWorking(path, kStoredRows, kStoredRows);
}

// The process ends at each step of a batch: what a later open finds is the
// batch whole or none of it.
TEST_F(FaultSteps, ABatchCutOffAtAnyStepLeavesAllOrNothing) {
    const std::string base = Base();
    const std::string path = dir.file("killed.db");
    const unsigned writes = faultvfs::kWrite | faultvfs::kSync | faultvfs::kTruncate | faultvfs::kDelete;
    const long steps = EveryStep("batch, process ended", [&](long n) {
        testsupport::WriteFile(path, base);
        const bool cut = CutOffAt(n, writes, [&] {
            OpenedStudy s(host, path);
            return s.opened && StoreBatch(s.study, 100, kBatch);
        });
        {
            OpenedStudy s(host, path);
            EXPECT_TRUE(s.opened);
            const int rows = s.opened ? Rows(s.study) : -1;
            EXPECT_TRUE(rows == kStoredRows || rows == kStoredRows + kBatch) << rows << " rows";
            if (!cut) {
                EXPECT_EQ(rows, kStoredRows + kBatch);
            }
        }
        ExpectSoundAndWorking(path, kStoredRows, kStoredRows + kBatch);
        return cut;
    });
    EXPECT_GT(steps, 3);
}

// Reading under faults: a list or page whose reading fails answers an
// error, never a shorter document that a host would take for the whole table.
TEST_F(FaultSteps, AListOrPageThatCannotBeReadWholeIsAnError) {
    const std::string path = dir.file("read.db");
    {
        OpenedStudy s(host, path);
        ASSERT_TRUE(s.opened);
        ASSERT_TRUE(StoreBatch(s.study, 0, 400));  // several pages of rows
    }
    // A fresh object for every read, so that each reads the file itself
    // rather than what an earlier read left in its cache.
    struct Read {
        const char* what;
        std::function<int(IMerovinCfg*, char**, int*)> call;
    };
    const Read reads[] = {
        {"list", [](IMerovinCfg* study, char** json, int* length) { return study->GetScriptList(json, length); }},
        {"page",
         [](IMerovinCfg* study, char** json, int* length) { return study->GetScriptPage(json, length, 3, 100); }},
    };
    for (const Read& read : reads) {
        std::string whole;
        EveryStep(read.what, [&](long n) {
            OpenedStudy s(host, path);
            EXPECT_TRUE(s.opened);
            if (!s.opened) return false;
            faultvfs::Arm(faultvfs::kRead | faultvfs::kLock, n ? n : kNever, Action::kIoError);
            char* json = nullptr;
            int length = 0;
            const int result = read.call(s.study, &json, &length);
            faultvfs::Disarm();
            if (result == STUDY_OK) {
                const std::string text(json, static_cast<size_t>(length));
                s.study->FreeBuffer(json);
                if (n == 0) whole = text;
                EXPECT_EQ(text, whole) << "a document that is not the whole answer";
            } else {
                EXPECT_EQ(result, STUDY_ERR_DB);
            }
            return faultvfs::Fired();
        });
    }
}

// A new study: OpenStore either answers true with a working store, or false,
// and then the next OpenStore makes the study as usual.
TEST_F(FaultSteps, OpeningANewStudyFailsWholeOrWorks) {
    const std::string path = dir.file("new.db");
    for (Action action : {Action::kIoError, Action::kDiskFull}) {
        const long steps = EveryStep(action == Action::kIoError ? "new study, I/O error" : "new study, disk full",
                                     [&](long n) {
            std::remove(path.c_str());
            std::remove((path + "-journal").c_str());
            // Every step but reads and locks, of which a new study takes hundreds.
            faultvfs::Arm(faultvfs::kWrite | faultvfs::kSync | faultvfs::kTruncate | faultvfs::kDelete | faultvfs::kOpen,
                          n ? n : kNever, action);
            bool worked = false;
            {
                OpenedStudy s(host, path);
                worked = s.opened && StoreBatch(s.study, 0, 1);
            }
            faultvfs::Disarm();
            const bool fired = faultvfs::Fired();
            if (worked)
                ExpectSoundAndWorking(path, 1, 1);
            else if (testsupport::FileExists(path))
                ExpectSoundAndWorking(path, 0, 1);
            else {  // nothing was made; the next open makes the study
                OpenedStudy s(host, path);
                EXPECT_TRUE(s.opened && StoreBatch(s.study, 0, 1));
            }
            return fired;
        });
        EXPECT_GT(steps, 5);
    }
}

// Encrypting a plain study in place, the one write that rewrites a user's whole
// file: failed or cut off at any step, the study is either the plain file as
// it was, byte for byte, or encrypted with every row; a later open migrates it.
TEST_F(FaultSteps, APlainStudyIsEncryptedWholeOrLeftAsItWas) {
    const std::string original = faults::MakePlainStudy(dir.file("plain-base.db"), 200);
    ASSERT_FALSE(HasFailure());
    const std::string path = dir.file("plain.db");
    auto check = [&](bool opened) {
        const std::string now = testsupport::ReadFile(path);
        const bool untouched = now == original;
        if (!untouched) {
            EXPECT_NE(now.substr(0, 16), original.substr(0, 16)) << "a plain file that changed";
        }
        if (opened) {
            EXPECT_FALSE(untouched) << "opened, yet still plain";
        }
        OpenedStudy s(host, path);  // migrates what is still plain
        ASSERT_TRUE(s.opened) << host.Log();
        EXPECT_EQ(Rows(s.study), 200);
    };
    const long failed = EveryStep("migration, I/O error", [&](long n) {
        testsupport::WriteFile(path, original);
        faultvfs::Arm(faultvfs::kEveryStep, n ? n : kNever, Action::kIoError);
        bool opened = false;
        {
            OpenedStudy s(host, path);
            opened = s.opened;
        }
        faultvfs::Disarm();
        const bool fired = faultvfs::Fired();
        check(opened);
        return fired;
    });
    EXPECT_GT(failed, 5);
    const long cut = EveryStep("migration, process ended", [&](long n) {
        testsupport::WriteFile(path, original);
        const bool ended = CutOffAt(n, faultvfs::kWrite | faultvfs::kSync | faultvfs::kTruncate | faultvfs::kDelete,
                                    [&] {
                                        OpenedStudy s(host, path);
                                        return s.opened;
                                    });
        check(!ended);
        return ended;
    });
    EXPECT_GT(cut, 5);
}

}  // namespace
