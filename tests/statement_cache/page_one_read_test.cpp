// A page or a count answered from remembered positions reads the file under
// one read transaction, its checks and its statement together: one lock of
// the file, where each statement on its own takes one. Counted by the fault
// file system's lock steps, on a file of the test's.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "faults/fault_vfs.h"
#include "page_positions.h"

namespace {

constexpr long kNever = 1L << 40;  // a step nothing here reaches

void Exec(sqlite3* db, const std::string& sql) {
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
}

// The rows a result set holds, released.
int Drain(IRowSet* rows) {
    int count = 0;
    while (rows->next()) ++count;
    rows->release();
    return count;
}

TEST(PageOneRead, APageAndACountTakeTheFilesLockOnceAndLeaveNoTransaction) {
    faultvfs::Install();
    char folder[] = "/tmp/page_one_read_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string path = std::string(folder) + "/store.db";
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    Exec(db, "create table whiteprocess_table (id INTEGER PRIMARY KEY, processname TEXT)");
    std::string fill = "begin;";
    for (int i = 0; i < 1000; ++i) fill += "insert into whiteprocess_table values (" + std::to_string(i * 2 + 1) + ", 'p');";
    Exec(db, fill + "commit;");

    rowkeeper::PagePositions positions;
    positions.attach(db);
    const std::string page = "select * from whiteprocess_table order by id asc limit 100 offset 500";
    const std::string count = "select count(*) from whiteprocess_table order by id asc";
    IRowSet* first = positions.page(db, page);  // learns the table and its positions
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(Drain(first), 100);

    struct Case {
        const char* what;
        bool inHostTransaction;
    };
    for (const Case& c : {Case{"on its own", false}, Case{"inside the host's transaction", true}}) {
        if (c.inHostTransaction) Exec(db, "BEGIN");
        faultvfs::Arm(faultvfs::kLock, kNever, faultvfs::Action::kIoError);
        IRowSet* rows = positions.page(db, page);
        ASSERT_NE(rows, nullptr) << c.what;
        // No transaction of the executor's is left open while the host reads the rows.
        EXPECT_EQ(sqlite3_get_autocommit(db) != 0, !c.inHostTransaction) << c.what;
        EXPECT_EQ(Drain(rows), 100) << c.what;
        const long pageLocks = faultvfs::StepsSeen();
        faultvfs::Arm(faultvfs::kLock, kNever, faultvfs::Action::kIoError);
        int64_t rowsCounted = -1;
        ASSERT_TRUE(positions.count(db, count, &rowsCounted)) << c.what;
        EXPECT_EQ(rowsCounted, 1000) << c.what;
        const long countLocks = faultvfs::StepsSeen();
        faultvfs::Disarm();
        // The host's transaction (deferred) takes its lock at the page's
        // first read and holds it for the count.
        EXPECT_EQ(pageLocks, 1) << c.what;
        EXPECT_EQ(countLocks, c.inHostTransaction ? 0 : 1) << c.what;
        EXPECT_EQ(sqlite3_get_autocommit(db) != 0, !c.inHostTransaction) << c.what;
        if (c.inHostTransaction) Exec(db, "COMMIT");
    }
    positions.forget();
    sqlite3_close(db);
    std::remove(path.c_str());
    rmdir(folder);
}

}  // namespace
