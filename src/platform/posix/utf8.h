// UTF-8 <-> wchar_t for file names and settings, which the system keeps in UTF-8.
// Used on Windows too (the executor hands SQLite UTF-8 paths, the log writes
// UTF-8): wchar_t there is UTF-16, and both directions handle its pairs.
#ifndef MEROVIN_PLATFORM_POSIX_UTF8_H
#define MEROVIN_PLATFORM_POSIX_UTF8_H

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
}  // namespace platform

#endif
