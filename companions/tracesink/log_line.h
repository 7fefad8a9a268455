// The parts of one log line, as UTF-8 text.
#ifndef MEROVIN_TRACESINK_LOG_LINE_H
#define MEROVIN_TRACESINK_LOG_LINE_H

#include <cstdarg>
#include <string>

namespace tracesink {

// Local time with milliseconds: "2026-12-22 18:40:01.123".
std::string LocalTimestamp();

// Formats the whole message, however long; false if the format cannot be applied.
bool FormatNarrow(std::string& out, const char* format, va_list args);
bool FormatWide(std::wstring& out, const wchar_t* format, va_list args);

// Appends text with line breaks and other control characters written as
// escapes (\n, \r, \xNN), so that one call always makes one line.
void AppendOneLine(std::string& out, const std::string& text);

}  // namespace tracesink

#endif
