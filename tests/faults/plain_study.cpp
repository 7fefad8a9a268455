/*
 * Builds an unencrypted script table with plain SQL in one transaction, and hands back the file's
 * bytes once the inner scope has closed the connection.
 */
#include "faults/plain_study.h"

#include <gtest/gtest.h>

#include "support/cipher_db.h"
#include "support/study_tables.h"
#include "support/test_support.h"

namespace faults {

std::string MakePlainStudy(const std::string& path, int rows) {
    testsupport::WriteFile(path, "");
    {
        testsupport::CipherDb db(path, nullptr);
        EXPECT_TRUE(db.run(testsupport::StudyTableOf("Script").create));
        std::string fill = "begin;";
        for (int i = 0; i < rows; ++i)
            fill += "insert into script_table(fullpath,size,md5,type,reserve) values('C:\\p" + std::to_string(i) +
                    ".bat'," + std::to_string(i) + ",'m',1,0);";
        EXPECT_TRUE(db.run(fill + "commit;"));
    }
    const std::string bytes = testsupport::ReadFile(path);
    // The header's sixteenth byte is a NUL, so the literal needs its length given; taken as a C
    // string it would end at 15 and not match.
    EXPECT_EQ(bytes.substr(0, 16), std::string("SQLite format 3\0", 16)) << "not a plain database";
    return bytes;
}

}  // namespace faults
