/*
 * Converts between the two fields through the platform layer, building each result in a local
 * string that is moved into the target last.
 */
#include "text/ansi_wide_text.h"

#include "platform/platform.h"

void AnsiWideText::ToWide() {
    if (narrow.empty()) return;
    std::wstring converted = platform::AnsiToWide(narrow.data(), narrow.size());
    if (converted.empty()) return;
    // With an embedded zero, a three-character result such as a, zero, b shrinks to one.
    converted.resize(std::char_traits<wchar_t>::length(converted.c_str()));
    wide = std::move(converted);
}

void AnsiWideText::ToNarrow() {
    if (wide.empty()) return;
    std::string converted = platform::WideToAnsi(wide.data(), wide.size());
    converted.resize(std::char_traits<char>::length(converted.c_str()));
    narrow = std::move(converted);
}
