// check reads every index of every table through the index itself: a byte
// flipped on any table's index page is found and named, whatever the shape of
// the index (one that covers every column of its table among them).
#include "support/test_os.h"
#include "tool_runner.h"

#include <gtest/gtest.h>

#include <sstream>
#include <utility>
#include <vector>

namespace tooltest {
namespace {

constexpr int kPageSize = 1024;  // SQLCipher 3's pages, as the store writes them

class CheckIndexTest : public ToolTest {};

// Each index of the study with its root page, read by the stock sqlcipher shell.
std::vector<std::pair<std::string, int>> IndexRoots(const std::string& study, const std::string& sqlTable,
                                                    const testsupport::TempDir& dir) {
    testsupport::WriteFile(dir.file("roots.sql"), "PRAGMA key='pudo7364';\nselect name, rootpage from sqlite_master "
                                                  "where type = 'index' and tbl_name = '" + sqlTable + "';\n");
    std::string out;
    EXPECT_EQ(testsupport::RunCommand("sqlcipher -batch -noheader " + Quote(study) + " < " +
                                      Quote(dir.file("roots.sql")), &out), 0);
    std::vector<std::pair<std::string, int>> roots;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        const size_t bar = line.find('|');
        if (bar != std::string::npos) roots.emplace_back(line.substr(0, bar), std::stoi(line.substr(bar + 1)));
    }
    return roots;
}

TEST_F(CheckIndexTest, ADamagedIndexPageOfEveryTableIsNamed) {
    for (const auto& table : testsupport::StudyTables()) {
        const auto roots = IndexRoots(demo(), table.sqlTable, dir_);
        // A table made with a UNIQUE clause has SQLite's index for it.
        EXPECT_EQ(roots.empty(), std::string(table.create).find("UNIQUE") == std::string::npos) << table.key;
        for (const auto& [index, root] : roots) {
            SCOPED_TRACE(std::string(table.key) + ", " + index + " on page " + std::to_string(root));
            std::string bytes = testsupport::ReadFile(demo());
            ASSERT_GT(bytes.size(), static_cast<size_t>(root) * kPageSize);
            bytes[static_cast<size_t>(root - 1) * kPageSize + 300] ^= 0x01;
            const std::string damaged = file(index + ".db");
            testsupport::WriteFile(damaged, bytes);

            Outcome check = Merovin({"--db", damaged, "check"});
            EXPECT_EQ(check.status, 1) << check.out << check.err;
            std::istringstream lines(check.out);
            bool named = false;
            for (std::string line; std::getline(lines, line);) {
                if (line.compare(0, std::string(table.key).size() + 1, std::string(table.key) + " ") != 0) continue;
                named = line.find("damaged: ") != std::string::npos &&
                        line.find("index " + index + " cannot be read") != std::string::npos;
                EXPECT_TRUE(named) << line;
            }
            EXPECT_TRUE(named) << check.out;
        }
    }
}

}  // namespace
}  // namespace tooltest
