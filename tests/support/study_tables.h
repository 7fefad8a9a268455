// The thirteen tables of a study as the tests know them, written out here
// apart from the library's own copies: a test that takes its expectation from
// the library's copy cannot see that copy change. One list for every test.
#ifndef MEROVIN_TESTS_SUPPORT_STUDY_TABLES_H
#define MEROVIN_TESTS_SUPPORT_STUDY_TABLES_H

#include <string>
#include <vector>

namespace testsupport {

struct StudyTable {
    const char* key;       // table key of the host header and the tool
    const char* sqlTable;  // its table in the store
    const char* rootKey;   // root key of its documents
    const char* create;    // its CREATE statement as documented
    std::vector<const char*> columns;  // the columns its insert statement names, in order
    // JSON names a test builds documents with: a Text member, an Int32 member
    // and an Int64 member ("" when the kind has none).
    const char* text;
    const char* i32;
    const char* i64;
    // An item object that collides with no item of the tests (its key columns
    // hold "sentinel"), to show what a failed call left alone.
    const char* sentinel;
};

// All thirteen in slot order, which is also the order the store creates them in.
const std::vector<StudyTable>& StudyTables();
const StudyTable& StudyTableOf(const std::string& key);  // throws std::out_of_range

}  // namespace testsupport

#endif
