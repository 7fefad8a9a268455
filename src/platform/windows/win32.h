// <windows.h> for the seam's Windows files, without the macros that would
// rename the seam's own functions (FreeModule, ReplaceFile) or min/max.
#ifndef MEROVIN_PLATFORM_WINDOWS_WIN32_H
#define MEROVIN_PLATFORM_WINDOWS_WIN32_H

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#undef FreeModule
#undef ReplaceFile

#include <cstddef>
#include <string>

#include "platform/long_path.h"

namespace platform {
// A wide text in a given code page (CP_ACP: the system's ANSI code page),
// through the system's converter with flags 0; empty when it cannot be.
std::string WideToCodePage(unsigned codePage, const wchar_t* text, size_t length);
// The SID of the user the thread (when impersonating) or the process runs as,
// in its text form ("S-1-5-18"); empty with *code set when it cannot be had.
std::wstring ProcessUserSid(DWORD* code);
// The whole form of path (GetFullPathNameW: no relative part, '\' throughout);
// empty when the system cannot give it.
inline std::wstring FullPathName(const std::wstring& path) {
    DWORD n = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (n == 0) return std::wstring();
    std::wstring full(n, L'\0');
    n = GetFullPathNameW(path.c_str(), n, &full[0], nullptr);
    if (n == 0 || n >= full.size()) return std::wstring();
    full.resize(n);
    return full;
}
// path in the \\?\ form the wide file functions take at any length
// (platform/long_path.h says which paths keep their form).
inline std::wstring ExtendedLengthPath(const std::wstring& path) {
    return ExtendedLengthPath(path, FullPathName(path));
}
}  // namespace platform

#endif
