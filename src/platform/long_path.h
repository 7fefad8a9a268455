// Windows' \\?\ form of a path, which lifts the MAX_PATH limit (up to 32,767
// characters) for the wide file functions; the one conversion the library,
// the executor and the tool use. Plain text work, so that it is tested on
// every system; Windows' FullPathName (platform/windows/win32.h) gives whole.
#ifndef MEROVIN_PLATFORM_LONG_PATH_H
#define MEROVIN_PLATFORM_LONG_PATH_H

#include <string>

namespace platform {

// given: the path as the caller wrote it; whole: its whole form (no relative
// part, '\' throughout), or empty when the system could not give it. A path
// already in the \\?\ form, a device (\\.\NUL, \\.\pipe\NAME) and a path whose
// whole form is unknown stay as given: the prefix would name another object
// or none. A share (\\server\share\...) becomes \\?\UNC\server\share\....
std::wstring ExtendedLengthPath(const std::wstring& given, const std::wstring& whole);

}  // namespace platform

#endif
