// Long texts read back with the Nth allocation failing: texts past the small
// string buffer, and not ASCII, so that turning each into the code page
// allocates. Whatever fails, a list or page read is the whole table or an
// error, never a document with a text left empty (an export once wrote such a
// bundle and was told done).
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "faults/fault_alloc_loop.h"
#include "support/library_host.h"
#include "support/test_support.h"

namespace {

using testsupport::LibraryHost;
using testsupport::OpenedStudy;

struct Read {
    const char* name;
    int (IMerovinCfg::*list)(char**, int*);           // or null
    int (IMerovinCfg::*page)(char**, int*, int, int);  // when list is null
};
const Read kReads[] = {
    {"list", &IMerovinCfg::GetWhiteProcessList, nullptr},
    {"page", nullptr, &IMerovinCfg::GetWhiteProcessPage},
};

// The read's answer, with the nth allocation from source failing (none at 0).
int ReadAll(IMerovinCfg* study, const Read& read, long failAt, faultalloc::Source source, std::string* text) {
    char* json = nullptr;
    int length = 0;
    if (failAt) faultalloc::Arm(failAt, source);
    const int result = read.list ? (study->*read.list)(&json, &length) : (study->*read.page)(&json, &length, 1, 100);
    faultalloc::Disarm();
    if (result == STUDY_OK) {
        text->assign(json, static_cast<size_t>(length));
        study->FreeBuffer(json);
    }
    return result;
}

TEST(TextReadAllocationFaults, ALongTextIsReadWholeOrTheReadFails) {
    faultalloc::Install();  // before the host loads anything: no connection is open yet
    LibraryHost host;
    testsupport::TempDir dir;
    OpenedStudy opened(host, dir.file("study.db"));
    ASSERT_TRUE(opened.opened);
    IMerovinCfg* study = opened.study;
    std::string items;
    for (int i = 0; i < 3; ++i)
        items += std::string(i ? "," : "") + R"({"processname":"C:\\Program Files (x86)\\组态软件\\HMI\\组态运行 )" +
                 std::to_string(i) + R"(.exe","size":)" + std::to_string(i) +
                 R"(,"md5":"d9389ff78ad16d8a7dbdc0bc144ddc1c"})";
    ASSERT_EQ(study->AddWhiteProcessList((R"({"study_whiteprocess":[)" + items + "]}").c_str(), 0), STUDY_OK);

    for (const Read& read : kReads)
    for (const faultalloc::SourceCase& source : faultalloc::kSources) {
        const std::string what = std::string(read.name) + ", " + source.name;
        std::string whole;
        ASSERT_EQ(ReadAll(study, read, 0, source.source, &whole), STUDY_OK) << what;
        ASSERT_NE(whole.find("组态运行 2.exe"), std::string::npos) << what;
        const int partsBefore = ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
        long n = 1;
        for (;; ++n) {
            SCOPED_TRACE(what + ", allocation " + std::to_string(n));
            std::string text;
            const int result = ReadAll(study, read, n, source.source, &text);
            if (result == STUDY_OK) {
                EXPECT_EQ(text, whole) << "a read told done is not the whole table";
            }
            if (!faultalloc::Fired()) break;
            if (::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count() > partsBefore)
                break;  // one report a loop is enough
        }
        std::printf("%s: %ld allocations, each failed once\n", what.c_str(), n - 1);
        EXPECT_GT(n - 1, 3) << what << ": next to no allocation: is the allocator in place?";
    }
}

}  // namespace
