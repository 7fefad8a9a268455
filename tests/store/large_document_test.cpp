// A list document longer than the int length can describe (about 4 GiB held
// while it runs, so ctest runs it with no other test beside it).
#include <gtest/gtest.h>

#include "fakes/fake_row_keeper.h"
#include "kinds/tables.h"
#include "store/hand_out_buffer.h"
#include "store/table_ops.h"
#include "support/skip.h"

namespace {

// 2048 rows of a 1 MiB path make a document past INT_MAX bytes: nothing is
// handed out.
TEST(Family, ADocumentLongerThanAnIntCanSayIsNotHandedOut) {
    // A 32-bit process runs out of address space long before INT_MAX bytes
    // (the document then fails as any conversion out of memory does).
    if (sizeof(void*) < 8) MEROVIN_SKIP() << "a document past INT_MAX bytes does not fit in a 32-bit process";
    fakes::FakeRowKeeper executor;
    executor.queryRows = {{int64_t{1}, std::wstring(1 << 20, L'x'), int64_t{1}, std::wstring(L"md5"), int64_t{0},
                           int64_t{0}}};
    executor.queryRepeat = 2048;
    char* json = nullptr;
    int length = -1;
    EXPECT_EQ(store::GetList(&executor, kinds::ScriptTable(), &json, &length), STUDY_ERR_NOMEM);
    EXPECT_EQ(json, nullptr);
    EXPECT_EQ(length, -1);
    store::HandOutBuffer::ReleaseHandedOut(json);
}

}  // namespace
