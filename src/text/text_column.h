// Reading a text column of a result row back into ANSI text.
#ifndef MEROVIN_TEXT_TEXT_COLUMN_H
#define MEROVIN_TEXT_TEXT_COLUMN_H

#include <string>
#include <string_view>

#include "rowkeeper/row_keeper.h"

// Reads the column's UTF-8 once where the row set hands it out: up to its
// first zero, as it is where those bytes stand in the ANSI code page (the view
// then points into the row, valid until the row set moves on), otherwise
// converted into scratch with the same result as the wide read. Otherwise asks
// for the column's length with a 512-character probe, then reads it whole
// into a buffer of length + 1 and converts it to the ANSI code page, into
// scratch. Empty when rows is null, the column cannot be read, the probe
// fails or reports no text, the buffer cannot be had, or only the second read
// fails. Out of memory it throws std::bad_alloc: a text left empty would be
// handed out as if it were the stored one.
std::string_view ReadTextColumnView(IRowSet* rows, int column, std::string& scratch);

#endif
