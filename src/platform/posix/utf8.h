// UTF-8 <-> wchar_t for file names and settings, which the system keeps in UTF-8.
#ifndef MEROVIN_PLATFORM_POSIX_UTF8_H
#define MEROVIN_PLATFORM_POSIX_UTF8_H

#include <string>

namespace platform {
std::string WideToUtf8(const std::wstring& text);
std::wstring Utf8ToWide(const std::string& text);
}  // namespace platform

#endif
