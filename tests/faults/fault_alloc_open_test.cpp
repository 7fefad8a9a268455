// Out of memory at every allocation of OpenStore: for each N, the Nth
// allocation SQLite asks for, or the Nth operator new, fails while OpenStore
// makes a new study or encrypts a plain one in place. Whatever it answers:
//   - true means a usable study: encrypted, every table there, a batch stored;
//   - the file is what it was (absent, or the plain study byte for byte) or an
//     encrypted study holding every row it held, with no other file left
//     beside it;
//   - the next OpenStore, with the fault gone, opens it as a sound study with
//     every table and row, and a batch is stored.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "faults/fault_alloc.h"
#include "faults/fault_alloc_loop.h"
#include "faults/plain_study.h"
#include "hardening/hardening_support.h"
#include "support/cipher_db.h"
#include "support/library_host.h"
#include "support/study_tables.h"
#include "support/table_api.h"
#include "support/test_support.h"

namespace {

using testsupport::CipherDb;
using testsupport::LibraryHost;
using testsupport::OpenedStudy;

const std::string kPlainHeader("SQLite format 3\0", 16);
constexpr int kPlainRows = 200;

std::vector<std::string> StudyTableNames() {
    std::vector<std::string> names;
    for (const auto& table : testsupport::StudyTables()) names.push_back(table.sqlTable);
    std::sort(names.begin(), names.end());
    return names;
}

// The files in dir other than name and its rollback journal (which a later
// open plays back).
std::vector<std::string> OthersBeside(const std::string& dir, const std::string& name) {
    std::vector<std::string> others;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const std::string file = entry.path().filename().string();
        if (file != name && file != name + "-journal") others.push_back(file);
    }
    return others;
}

// One script item, stored in a transaction of its own: whether it was told stored.
bool StoreOne(IMerovinCfg* study, int i) {
    const std::string item =
        "{\"study_script\":{\"fullpath\":\"C:\\\\new" + std::to_string(i) + ".bat\",\"size\":1,\"md5\":\"m\"}}";
    study->BeginTransaction();
    const int add = study->AddScript(item.c_str(), 0);
    return study->CommitTransaction() == 1 && add == STUDY_OK;
}

// The log's last line: why the last failure happened.
std::string LastLine(const std::string& log) {
    const size_t end = log.find_last_not_of('\n');
    if (end == std::string::npos) return "";
    const size_t start = log.rfind('\n', end);
    const size_t from = start == std::string::npos ? 0 : start + 1;
    return log.substr(from, end + 1 - from);
}

int Rows(IMerovinCfg* study, const char* key) { return testsupport::CountOf(study, testsupport::ApiOf(key)); }

// What the file holds before OpenStore: nothing, or a plain study of rows rows.
struct OpenCase {
    const char* what;
    int rows;  // script rows in the file before, and in the study after
};
void PrintTo(const OpenCase& c, std::ostream* out) { *out << c.what; }
const OpenCase kOpenCases[] = {
    {"new study", 0},
    {"plain study encrypted", kPlainRows},
};

class OpenStoreAllocationFaults : public ::testing::TestWithParam<OpenCase> {
protected:
    // SQLite's allocator changes only while no connection is open: before the
    // host loads anything.
    static void SetUpTestSuite() {
        faultalloc::Install();
        faultloops::CheapKeyDerivation();
    }
    void TearDown() override { faultalloc::Disarm(); }

    LibraryHost host;
    hardening::MemoryDir dir;  // in memory: thousands of opens, each syncing the file
};

// An open takes some 2600 (new) or 3800 (plain) of SQLite's allocations, each
// round some 6 ms: CI fails every kOpenStride-th (MEROVIN_FAULT_STRIDE=1: every one).
constexpr long kOpenStride = 3;

TEST_P(OpenStoreAllocationFaults, OpenStoreAnswersWhatItMadeAndTheNextOpenWorks) {
    const OpenCase& c = GetParam();
    const std::string name = "study.db";
    const std::string path = dir.file(name);
    const std::wstring widePath = testsupport::Widen(path);  // made before any fault is armed
    const std::vector<std::string> allTables = StudyTableNames();
    const std::string before = c.rows ? faults::MakePlainStudy(dir.file("plain-base.db"), c.rows) : "";
    std::remove(dir.file("plain-base.db").c_str());
    ASSERT_FALSE(HasFailure());
    for (const faultalloc::SourceCase& source : faultalloc::kSources) {
        const faultalloc::Covered covered = faultalloc::EveryAllocation(
            std::string(c.what) + ", " + source.name, kOpenStride, [&](long n) {
                std::remove(path.c_str());
                std::remove((path + "-journal").c_str());
                if (c.rows) testsupport::WriteFile(path, before);
                IMerovinCfg* study = host.Create();
                ASSERT_NE(study, nullptr);
                faultalloc::Arm(n, source.source);
                const bool told = study->OpenStore(widePath.c_str());
                faultalloc::Disarm();
                const bool fired = faultalloc::Fired();
                if (told) {  // usable as it stands
                    EXPECT_EQ(Rows(study, "Script"), c.rows) << "told opened";
                    EXPECT_TRUE(StoreOne(study, 0)) << "told opened, yet a batch is not stored";
                } else {
                    EXPECT_TRUE(fired) << "no fault, yet not opened: " << LastLine(host.Log());
                }
                study->Release();

                const std::string now = testsupport::ReadFile(path);
                if (told || now != before) {
                    // Changed: an encrypted study holding what it held.
                    EXPECT_NE(now.substr(0, 16), kPlainHeader) << "left plain, yet changed or told opened";
                    CipherDb db(path);
                    ASSERT_TRUE(db.opened());
                    EXPECT_EQ(db.column("PRAGMA integrity_check"), std::vector<std::string>{"ok"});
                    const std::vector<std::string> tables =
                        db.column("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name");
                    if (told) {
                        EXPECT_EQ(tables, allTables) << "told opened, yet tables are missing";
                    }
                    if (c.rows || told) {
                        EXPECT_EQ(db.scalar("SELECT count(*) FROM script_table"), c.rows + (told ? 1 : 0));
                    }
                }
                EXPECT_EQ(OthersBeside(std::filesystem::path(path).parent_path().string(), name),
                          std::vector<std::string>{})
                    << "left beside the study";

                // The next open, with no fault: a sound study, every table there.
                // (A file left as it was opens as it did before the fault:
                // the last round, past the last allocation, shows that.)
                if (!told && now == before && fired) return;
                OpenedStudy next(host, path);
                ASSERT_TRUE(next.opened) << "the next open after the fault: " << LastLine(host.Log());
                for (const auto& api : testsupport::AllTableApis())
                    EXPECT_GE(testsupport::CountOf(next.study, api), 0) << api.key << " after the next open";
                EXPECT_EQ(Rows(next.study, "Script"), c.rows + (told ? 1 : 0));
                EXPECT_TRUE(StoreOne(next.study, 1)) << "a batch after the next open";
            });
        EXPECT_GT(covered.allocations, 10) << c.what << ", " << source.name
                                           << ": next to no allocation: is the allocator in place?";
    }
}

INSTANTIATE_TEST_SUITE_P(Files, OpenStoreAllocationFaults, ::testing::ValuesIn(kOpenCases),
                         [](const ::testing::TestParamInfo<OpenCase>& info) {
                             return info.param.rows ? "PlainStudy" : "NewStudy";
                         });

}  // namespace
