// UTF-8 <-> wchar_t, the one codec of the library, the companions and the tool:
// file names and settings (POSIX keeps them in UTF-8), the paths the executor
// hands SQLite and the log's lines (UTF-8 on every system), and the tool's text.
// wchar_t is UTF-32 on POSIX and UTF-16 on Windows; both directions handle the
// UTF-16 pairs.
#ifndef MEROVIN_PLATFORM_UTF8_H
#define MEROVIN_PLATFORM_UTF8_H

#include <string>

namespace platform {
std::string WideToUtf8(const std::wstring& text);
// Appends length wide characters as UTF-8; a UTF-16 pair (Windows wchar_t)
// makes one character, anything that is no character becomes U+FFFD.
void AppendUtf8(std::string& out, const wchar_t* text, size_t length);
// Invalid bytes become U+FFFD, one each; a character past U+FFFF becomes a
// UTF-16 pair where wchar_t is 16 bits wide.
std::wstring Utf8ToWide(const std::string& text);
std::wstring Utf8ToWide(const char* text, size_t length);
// True when every byte belongs to a character, so that Utf8ToWide replaces nothing.
bool IsUtf8(const char* text, size_t length);

// The strict forms, for text that must arrive as it was given (the tool's
// file names, keys and cells): nothing is replaced. False when text is not
// UTF-8 (overlong forms, surrogates and values past U+10FFFF included), or
// when wide holds an unpaired surrogate or a value past U+10FFFF.
bool Utf8ToWide(const std::string& text, std::wstring* wide);
bool WideToUtf8(const std::wstring& wide, std::string* text);
}  // namespace platform

#endif
