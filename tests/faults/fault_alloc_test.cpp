// Out of memory at every allocation: for each N, the Nth allocation SQLite
// asks for, or the Nth operator new, while a batch of adds and its commit runs
// (or a list is read) fails, and the answers and the store must stay honest
// (and no exception comes out of the library):
//   - a commit of 0 leaves nothing of its batch; a commit of 1 after adds that
//     all answered OK leaves all of it, and after an add that failed, not all;
//   - a list that could not be built whole is an error, never a shorter list;
//   - the store is sound and the next batch, with the fault gone, is stored.
// Each loop runs until N is past the last allocation and says how many it hit.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "faults/fault_alloc.h"
#include "support/cipher_db.h"
#include "support/library_host.h"
#include "support/test_support.h"

namespace {

using testsupport::CipherDb;
using testsupport::LibraryHost;
using testsupport::OpenedStudy;

constexpr int kItems = 4;
// A batch takes some 25 allocations, the first on a fresh object some 95 and
// a list some 60: the plain build fails every one, a sanitized build, where
// each fresh object costs several times as much, every FAULT_ALLOC_STRIDE-th
// (MEROVIN_FAULT_STRIDE=N: every Nth).
#ifndef FAULT_ALLOC_STRIDE
#define FAULT_ALLOC_STRIDE 1
#endif
constexpr long kStride = FAULT_ALLOC_STRIDE;

long Stride() {
    const char* every = std::getenv("MEROVIN_FAULT_STRIDE");
    return every ? std::max(1L, std::atol(every)) : kStride;
}

std::string Batch(int batch) {
    std::string json = "{\"study_whiteprocess\":[";
    for (int i = 0; i < kItems; ++i)
        json += std::string(i ? "," : "") + "{\"processname\":\"p" + std::to_string(batch) + "-" +
                std::to_string(i) + ".exe\",\"size\":" + std::to_string(i) + ",\"md5\":\"m\"}";
    return json + "]}";
}

struct Told {
    int add;
    int commit;
};
// The document is made before anything is armed: only the library's calls
// meet the fault.
Told Store(IMerovinCfg* study, int batch, long failAt = 0, faultalloc::Source source = faultalloc::Source::kSqlite) {
    const std::string document = Batch(batch);
    if (failAt) faultalloc::Arm(failAt, source);
    study->BeginTransaction();
    const int add = study->AddWhiteProcessList(document.c_str(), 0);
    const int commit = study->CommitTransaction();
    faultalloc::Disarm();
    return {add, commit};
}

struct Source {
    const char* name;
    faultalloc::Source source;
};
const Source kSources[] = {
    {"SQLite", faultalloc::Source::kSqlite},
    {"operator new", faultalloc::Source::kOperatorNew},
};

int RowsOf(CipherDb& db, int batch) {
    return db.scalar("SELECT count(*) FROM whiteprocess_table WHERE processname LIKE 'p" + std::to_string(batch) +
                     "-%'");
}

int Failures() { return ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count(); }

class AllocationFaults : public ::testing::Test {
protected:
    // SQLite's allocator changes only while no connection is open: before the
    // host loads anything.
    static void SetUpTestSuite() { faultalloc::Install(); }
    void TearDown() override { faultalloc::Disarm(); }

    // Whether the next batch, with no fault, is stored whole.
    void ExpectNextBatchStored(IMerovinCfg* study, CipherDb& checker, int batch) {
        const Told told = Store(study, batch);
        EXPECT_EQ(told.add, STUDY_OK) << "the next batch after the fault";
        EXPECT_EQ(told.commit, 1) << "the next batch after the fault";
        EXPECT_EQ(RowsOf(checker, batch), kItems) << "the next batch after the fault";
    }

    LibraryHost host;
    testsupport::TempDir dir;
};

// On an object that has stored before (its statements ready), and as the
// first batch of a fresh object, which prepares them under the fault.
TEST_F(AllocationFaults, ABatchAndItsCommitAnswerWhatWasStored) {
    const std::string path = dir.file("study.db");
    {
        OpenedStudy first(host, path);
        ASSERT_TRUE(first.opened);
        ASSERT_EQ(Store(first.study, 0).commit, 1);
    }
    CipherDb checker(path);
    ASSERT_TRUE(checker.opened());
    OpenedStudy kept(host, path);
    ASSERT_TRUE(kept.opened);
    ASSERT_EQ(Store(kept.study, 1).commit, 1);  // statements prepared, pages read

    int batch = 2;
    for (const Source& source : kSources)
    for (const bool fresh : {false, true}) {
        const std::string what = std::string(source.name) + (fresh ? ", first batch of a fresh object" : ", batch");
        long n = 1, hit = 0, allocations = 0;
        for (;; n += Stride()) {
            SCOPED_TRACE(what + ", allocation " + std::to_string(n));
            const int failuresBefore = Failures();
            OpenedStudy* object = &kept;
            std::unique_ptr<OpenedStudy> opened;
            if (fresh) {
                opened.reset(new OpenedStudy(host, path));
                ASSERT_TRUE(opened->opened);
                object = opened.get();
            }
            const int faulted = batch++;
            const Told told = Store(object->study, faulted, n, source.source);
            if (!faultalloc::Fired()) {  // past the last allocation: untouched
                EXPECT_EQ(told.add, STUDY_OK);
                EXPECT_EQ(told.commit, 1);
                EXPECT_EQ(RowsOf(checker, faulted), kItems);
                allocations = n - 1;
                break;
            }
            ++hit;
            const int rows = RowsOf(checker, faulted);
            if (told.commit != 1)
                EXPECT_EQ(rows, 0) << "add " << told.add << ", commit " << told.commit;
            else if (told.add == STUDY_OK)
                EXPECT_EQ(rows, kItems) << "told stored";
            else
                EXPECT_LT(rows, kItems) << "an add told failed, yet all stored";
            EXPECT_EQ(checker.column("PRAGMA integrity_check"), std::vector<std::string>{"ok"});
            ExpectNextBatchStored(object->study, checker, batch++);
            if (Failures() > failuresBefore) break;  // one report is enough
        }
        std::printf("%s: %ld allocations, a failure tried at %ld of them\n", what.c_str(), allocations, hit);
        EXPECT_GT(allocations, 10) << what << ": next to no allocation: is the allocator in place?";
    }
}

TEST_F(AllocationFaults, AListThatCannotBeBuiltWholeIsAnError) {
    const std::string path = dir.file("list.db");
    OpenedStudy opened(host, path);
    ASSERT_TRUE(opened.opened);
    IMerovinCfg* study = opened.study;
    for (int b = 0; b < 10; ++b) ASSERT_EQ(Store(study, b).commit, 1);
    CipherDb checker(path);
    ASSERT_TRUE(checker.opened());
    // The list, read with the nth allocation from source failing (none at 0).
    auto list = [&](std::string* text, long failAt, faultalloc::Source source) {
        char* json = nullptr;
        int length = 0;
        if (failAt) faultalloc::Arm(failAt, source);
        const int result = study->GetWhiteProcessList(&json, &length);
        faultalloc::Disarm();
        if (result == STUDY_OK) {
            text->assign(json, static_cast<size_t>(length));
            study->FreeBuffer(json);
        }
        return result;
    };
    std::string whole;
    ASSERT_EQ(list(&whole, 0, faultalloc::Source::kSqlite), STUDY_OK);
    ASSERT_NE(whole.find("p9-3.exe"), std::string::npos);

    for (const Source& source : kSources) {
        long n = 1, hit = 0, allocations = 0;
        for (;; n += Stride()) {
            SCOPED_TRACE(std::string(source.name) + ", allocation " + std::to_string(n));
            const int failuresBefore = Failures();
            std::string text;
            const int result = list(&text, n, source.source);
            if (result == STUDY_OK) {
                EXPECT_EQ(text, whole) << "a list that is not the whole table";
            } else {
                // A text that could not be written answers as the converter does.
                EXPECT_TRUE(result == STUDY_ERR_DB || result == STUDY_ERR_NOMEM || result == STUDY_ERR_JSON) << result;
            }
            if (!faultalloc::Fired()) {
                allocations = n - 1;
                break;
            }
            ++hit;
            std::string after;
            EXPECT_EQ(list(&after, 0, source.source), STUDY_OK) << "the next list after the fault";
            EXPECT_EQ(after, whole);
            if (Failures() > failuresBefore) break;
        }
        std::printf("%s, list: %ld allocations, a failure tried at %ld of them\n", source.name, allocations, hit);
        EXPECT_GT(hit, 0) << source.name << ": the list allocated nothing: is the allocator in place?";
    }
    ExpectNextBatchStored(study, checker, 100);
}

}  // namespace
