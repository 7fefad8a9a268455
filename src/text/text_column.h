// Reading a text column of a result row back into ANSI text.
#ifndef MEROVIN_TEXT_TEXT_COLUMN_H
#define MEROVIN_TEXT_TEXT_COLUMN_H

#include <string>
#include <string_view>

#include "components/row_keeper.h"

// Reads the column's UTF-8 once where the row set hands it out, and converts it
// to the ANSI code page with the same result as the wide read. Otherwise asks
// for the column's length with a 512-character probe, then reads it whole
// into a buffer of length + 1 and converts it to the ANSI code page.
// False, with out empty, when rows is null, the probe fails or reports no
// text, or the buffer cannot be had. If only the second read fails, out keeps
// its value and the result is true. Out of memory it throws std::bad_alloc: a
// text left empty would be handed out as if it were the stored one.
bool ReadTextColumn(IRowSet* rows, int column, std::string& out);

// The text that ReadTextColumn reads into an empty string, without a copy
// where the row set's UTF-8 bytes stand in the code page as they are: the view
// then points into the row (valid until the row set moves on), otherwise into
// scratch, which receives the converted text.
std::string_view ReadTextColumnView(IRowSet* rows, int column, std::string& scratch);

#endif
