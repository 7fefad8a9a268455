// The names MEROVIN_CODEPAGE accepts for a Windows code page, the same on
// every system: "CP936", "936", "GBK", "cp1252", "WINDOWS-1252", "UTF-8", "65001", ...
#ifndef MEROVIN_PLATFORM_CODE_PAGE_NAME_H
#define MEROVIN_PLATFORM_CODE_PAGE_NAME_H

#include <string>

namespace platform {

constexpr unsigned kUtf8CodePage = 65001;
constexpr unsigned kUtf7CodePage = 65000;

// The Windows code page number the name stands for; UTF-8 in any spelling
// ("UTF-8", "utf8", "CP65001") gives kUtf8CodePage, UTF-7 kUtf7CodePage. 0 when the name has none
// of these forms (it may still be a name the system's converter knows).
unsigned WindowsCodePageNumber(const std::string& name);

}  // namespace platform

#endif
