// The tables of a study as the tests know them, one for each row of
// merovin_tables.def, with the members the tests build documents with. The
// documented texts themselves (the CREATE and insert statements) are held by
// tests/store/statements_test.cpp apart from the list. One list for every test.
#ifndef MEROVIN_TESTS_SUPPORT_STUDY_TABLES_H
#define MEROVIN_TESTS_SUPPORT_STUDY_TABLES_H

#include <string>
#include <vector>

namespace testsupport {

struct StudyTable {
    const char* key;       // table key of the host header and the tool
    const char* sqlTable;  // its table in the store
    const char* rootKey;   // root key of its documents
    const char* create;    // its CREATE statement
    std::vector<std::string> columns;  // the columns its insert statement names, in order
    // JSON names a test builds documents with: a Text member, an Int32 member
    // and an Int64 member ("" when the kind has none).
    const char* text;
    const char* i32;
    const char* i64;
    // An item object that collides with no item of the tests (its key columns
    // hold "sentinel"), to show what a failed call left alone.
    const char* sentinel;
};

// All of them in slot order, which is also the order the store creates them in.
const std::vector<StudyTable>& StudyTables();
const StudyTable& StudyTableOf(const std::string& key);  // throws std::out_of_range

// The table's example document, examples/<key>.json, or "" where the table has
// none (a table added without examples is empty in the demo study).
std::string ExampleFile(const StudyTable& table);

}  // namespace testsupport

#endif
