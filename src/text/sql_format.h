// Values and statements as wide SQL text.
#ifndef MEROVIN_TEXT_SQL_FORMAT_H
#define MEROVIN_TEXT_SQL_FORMAT_H

#include <cstdint>
#include <string>

// The body of a quoted SQL literal: the ANSI text converted to wide text, with
// every single quote then doubled. Quotes are doubled after the conversion, so
// no byte sequence of a double-byte code page can swallow a quote and leave an
// unpaired one. The caller puts the result between single quotes.
std::wstring QuoteForSql(std::string text);

// Signed decimal, a minus sign for negatives, no padding.
std::wstring FormatInt32(int value);
std::wstring FormatInt64(int64_t value);

// printf-style formatting into a string as long as the text needs; never cut.
// Wide formats take %ls for a wide string and %d for an int (glibc reads %s
// in a wide format as a narrow string). Empty if the format cannot be
// applied; throws std::bad_alloc when memory runs out.
std::wstring FormatWide(const wchar_t* format, ...);

#endif
