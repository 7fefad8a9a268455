// Recognises the store's insert statements, whose values are all quoted
// literals, so that the executor can run each shape of them as one prepared
// statement with the literals bound, instead of parsing every text anew.
#ifndef MEROVIN_ROWKEEPER_LITERAL_INSERT_H
#define MEROVIN_ROWKEEPER_LITERAL_INSERT_H

#include <string>
#include <vector>

namespace rowkeeper {

struct LiteralInsert {
    std::string shape;                // the text with a ? in place of each literal
    std::vector<std::string> values;  // the literals' texts, their quotes undoubled
};

// True when sql is exactly "insert into " or "replace into ", a table name,
// a parenthesised list of column names (letters, digits, '_', ','), " values (",
// and single-quoted literals separated by commas, blanks around them allowed,
// with the closing ')' ending the text. Anything else (other values, a second
// statement, a trailing ';') gives false and leaves the text to SQLite whole.
// out's strings are reused from call to call.
bool SplitLiteralInsert(const std::string& sql, LiteralInsert* out);

}  // namespace rowkeeper

#endif
