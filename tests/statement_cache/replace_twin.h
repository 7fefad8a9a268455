// Two stores side by side: statement texts run through the executor on one,
// and through SQLite's own sqlite3_exec on the other; after each text the two
// must have answered alike, and their tables must hold the same rows (ids,
// values and storage types). Shared by the differential test and its fuzz target.
#ifndef MEROVIN_TESTS_STATEMENT_CACHE_REPLACE_TWIN_H
#define MEROVIN_TESTS_STATEMENT_CACHE_REPLACE_TWIN_H

#include <string>
#include <vector>

#include "rowkeeper/row_keeper.h"
#include "support/cipher_db.h"
#include "support/study_tables.h"

namespace replace_twin {

// The store's insert text: "replace into T(c1,c2) values ( 'v1' , 'v2')",
// quotes in the values doubled.
std::string ReplaceText(const testsupport::StudyTable& shape, const std::vector<std::string>& values);

class Twin {
public:
    // Opens dir/executor.db through keeper and dir/direct.db directly, both
    // under the store's key, and creates the schema on both.
    Twin(IRowKeeper* keeper, const std::string& dir);
    ~Twin();
    Twin(const Twin&) = delete;
    Twin& operator=(const Twin&) = delete;

    const std::string& setupError() const { return setupError_; }
    // Runs text on both stores: empty when both answered alike (success, or
    // failure with SQLite's message), else what differed.
    std::string run(const std::string& text);
    // Every table's rows on both, as each connection sees them now: empty
    // when alike, else the first table that differs and both dumps.
    std::string compare();
    // Adds a table of the test's own to what compare() looks at.
    void watch(const std::string& table);

private:
    std::string dumpExecutor(const std::string& query);
    std::string dumpDirect(const std::string& query);

    IRowKeeper* keeper_;
    testsupport::CipherDb direct_;
    std::string setupError_;
    std::vector<std::string> dumps_;  // per table: one text of every row, by id
};

}  // namespace replace_twin

#endif
