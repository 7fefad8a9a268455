// Out of memory at every allocation: for each N, the Nth allocation SQLite
// asks for, or the Nth operator new, while a batch of adds and its commit runs
// (or a list or page is read) fails, and the answers and the store must stay honest
// (and no exception comes out of the library):
//   - a commit of 0 leaves nothing of its batch; a commit of 1 after adds that
//     all answered OK leaves all of it, and after an add that failed, not all;
//   - a list or page that could not be built whole is an error, never a
//     shorter document;
//   - the store is sound and the next batch, with the fault gone, is stored.
// Each loop runs until N is past the last allocation and says how many it hit.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "faults/fault_alloc.h"
#include "faults/fault_alloc_loop.h"
#include "support/cipher_db.h"
#include "support/library_host.h"
#include "support/test_support.h"

namespace {

using testsupport::CipherDb;
using testsupport::LibraryHost;
using testsupport::OpenedStudy;

constexpr int kItems = 4;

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
// What fails: the nth allocation of a source, or the nth of SQLite's and the
// first operator new after it (a failed statement whose message then finds no
// memory).
struct Fault {
    const char* name;
    faultalloc::Source source;
    bool newAfter;
};
const Fault kFaults[] = {
    {"SQLite", faultalloc::Source::kSqlite, false},
    {"operator new", faultalloc::Source::kOperatorNew, false},
    {"SQLite and the operator new after it", faultalloc::Source::kSqlite, true},
};
// The document is made before anything is armed: only the library's calls
// meet the fault.
Told Store(IMerovinCfg* study, int batch, long failAt = 0, const Fault& fault = kFaults[0]) {
    const std::string document = Batch(batch);
    if (failAt && fault.newAfter) faultalloc::ArmWithNewAfter(failAt);
    else if (failAt) faultalloc::Arm(failAt, fault.source);
    study->BeginTransaction();
    const int add = study->AddWhiteProcessList(document.c_str(), 0);
    const int commit = study->CommitTransaction();
    faultalloc::Disarm();
    return {add, commit};
}

int RowsOf(CipherDb& db, int batch) {
    return db.scalar("SELECT count(*) FROM whiteprocess_table WHERE processname LIKE 'p" + std::to_string(batch) +
                     "-%'");
}

class AllocationFaults : public ::testing::Test {
protected:
    // SQLite's allocator changes only while no connection is open: before the
    // host loads anything.
    static void SetUpTestSuite() {
        faultalloc::Install();
        faultloops::CheapKeyDerivation();
    }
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
    for (const Fault& fault : kFaults)
    for (const bool fresh : {false, true}) {
        const std::string what = std::string(fault.name) + (fresh ? ", first batch of a fresh object" : ", batch");
        const faultalloc::Covered covered = faultalloc::EveryAllocation(what, faultalloc::kEveryOne, [&](long n) {
            OpenedStudy* object = &kept;
            std::unique_ptr<OpenedStudy> opened;
            if (fresh) {
                opened.reset(new OpenedStudy(host, path));
                ASSERT_TRUE(opened->opened);
                object = opened.get();
            }
            const int faulted = batch++;
            const Told told = Store(object->study, faulted, n, fault);
            if (!faultalloc::Fired()) {  // past the last allocation: untouched
                EXPECT_EQ(told.add, STUDY_OK);
                EXPECT_EQ(told.commit, 1);
                EXPECT_EQ(RowsOf(checker, faulted), kItems);
                return;
            }
            const int rows = RowsOf(checker, faulted);
            if (told.commit != 1)
                EXPECT_EQ(rows, 0) << "add " << told.add << ", commit " << told.commit;
            else if (told.add == STUDY_OK)
                EXPECT_EQ(rows, kItems) << "told stored";
            else
                EXPECT_LT(rows, kItems) << "an add told failed, yet all stored";
            EXPECT_EQ(checker.column("PRAGMA integrity_check"), std::vector<std::string>{"ok"});
            ExpectNextBatchStored(object->study, checker, batch++);
            // What the fault's batch was told stays true after the next commit.
            EXPECT_EQ(RowsOf(checker, faulted), rows) << "the next commit changed the faulted batch";
        });
        EXPECT_GT(covered.allocations, 10) << what << ": next to no allocation: is the allocator in place?";
    }
}

// A list, and a page (its positions remembered from the read before, or
// learnt anew after a write), read with the nth allocation failing: an error,
// or the whole document, never a shorter one; the next read is whole.
TEST_F(AllocationFaults, AListOrPageThatCannotBeBuiltWholeIsAnError) {
    const std::string path = dir.file("list.db");
    OpenedStudy opened(host, path);
    ASSERT_TRUE(opened.opened);
    IMerovinCfg* study = opened.study;
    for (int b = 0; b < 25; ++b) ASSERT_EQ(Store(study, b).commit, 1);  // 100 rows
    CipherDb checker(path);
    ASSERT_TRUE(checker.opened());
    struct Read {
        const char* what;
        bool writeFirst;  // a write before the read: what the executor remembered of the table is gone
        std::function<int(char**, int*)> call;
    };
    auto page = [&](char** json, int* length) { return study->GetWhiteProcessPage(json, length, 3, 20); };
    const Read reads[] = {
        {"list", false, [&](char** json, int* length) { return study->GetWhiteProcessList(json, length); }},
        {"page, positions remembered", false, page},
        {"page, positions learnt anew", true, page},
    };
    int written = 0;
    const std::string item = "{\"study_terminal_info\":{\"Os\":\"x\"}}";
    // The read with the nth allocation from source failing (none at 0).
    auto read = [&](const Read& r, std::string* text, long failAt, faultalloc::Source source) {
        if (r.writeFirst) {
            EXPECT_EQ(study->AddTerminalInfo(item.c_str(), 0), STUDY_OK) << "write " << ++written;
        }
        char* json = nullptr;
        int length = 0;
        if (failAt) faultalloc::Arm(failAt, source);
        const int result = r.call(&json, &length);
        faultalloc::Disarm();
        if (result == STUDY_OK) {
            text->assign(json, static_cast<size_t>(length));
            study->FreeBuffer(json);
        }
        return result;
    };
    // The buffer handed out grows from 4096 bytes; a row, an item and their
    // texts take far less.
    constexpr size_t kHandOutGrowth = 4096;
    for (const Read& r : reads) {
        int bufferFaults = 0;
        std::string whole;
        ASSERT_EQ(read(r, &whole, 0, faultalloc::Source::kSqlite), STUDY_OK);
        ASSERT_NE(whole.find(r.writeFirst || std::string(r.what) != "list" ? "p14-3.exe" : "p24-3.exe"),
                  std::string::npos) << r.what;
        for (const faultalloc::SourceCase& source : faultalloc::kSources) {
            const std::string what = std::string(source.name) + ", " + r.what;
            const faultalloc::Covered covered = faultalloc::EveryAllocation(what, faultalloc::kEveryOne, [&](long n) {
                std::string text;
                const int result = read(r, &text, n, source.source);
                if (result == STUDY_OK) {
                    EXPECT_EQ(text, whole) << "a document that is not the whole answer";
                } else if (source.source == faultalloc::Source::kOperatorNew &&
                           faultalloc::FailedSize() >= kHandOutGrowth) {
                    ++bufferFaults;
                    EXPECT_EQ(result, STUDY_ERR_NOMEM) << "no room for the buffer handed out";
                } else {
                    // A text that could not be written answers as the converter does.
                    EXPECT_TRUE(result == STUDY_ERR_DB || result == STUDY_ERR_NOMEM || result == STUDY_ERR_JSON)
                        << result;
                }
                if (!faultalloc::Fired()) return;
                std::string after;
                EXPECT_EQ(read(r, &after, 0, source.source), STUDY_OK) << "the next read after the fault";
                EXPECT_EQ(after, whole);
            });
            EXPECT_GT(covered.tried, 0) << what << ": the read allocated nothing: is the allocator in place?";
        }
        EXPECT_GT(bufferFaults, 0) << r.what << ": the buffer handed out never failed to grow";
    }
    ExpectNextBatchStored(study, checker, 100);
}

}  // namespace
