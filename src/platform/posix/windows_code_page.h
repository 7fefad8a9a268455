// A Windows single- or double-byte code page as lookup tables, so that the
// conversions give MultiByteToWideChar's and WideCharToMultiByte's answers
// (flags 0): iconv's mapping, corrected where Windows maps differently (bytes
// iconv leaves unassigned, the user-defined area, best-fit characters).
#ifndef MEROVIN_PLATFORM_POSIX_WINDOWS_CODE_PAGE_H
#define MEROVIN_PLATFORM_POSIX_WINDOWS_CODE_PAGE_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

struct WindowsCodePage {
    static constexpr uint16_t kNoBytes = 0xFFFF;  // in toNarrow: the code page lacks it
    static constexpr wchar_t kDefault = L'?';     // what Windows puts for what it cannot map

    unsigned number = 0;
    bool doubleByte = false;
    bool lead[256] = {};         // starts a pair (double-byte code pages)
    uint16_t single[256] = {};   // a byte on its own -> UTF-16 code unit
    std::vector<uint16_t> pairs;     // lead << 8 | trail -> code unit; 65536 entries when double-byte
    std::vector<uint16_t> toNarrow;  // code unit -> byte, or lead << 8 | trail, or kNoBytes
};

// The tables of Windows code page number, from iconv's "CP<number>" with the
// known corrections; null when iconv lacks it, or it has sequences longer
// than two bytes or shift states. Builds once per code page and process (a few milliseconds).
std::shared_ptr<const WindowsCodePage> WindowsCodePageTables(unsigned number);

std::wstring DecodeWindowsCodePage(const WindowsCodePage& page, const char* text, size_t length);
std::string EncodeWindowsCodePage(const WindowsCodePage& page, const wchar_t* text, size_t length);

// Corrections to iconv's tables: runs of consecutive keys mapped to
// consecutive values. Keys and values of bytes are a byte, or lead << 8 | trail.
struct CodePageRun {
    uint16_t from;
    uint16_t to;
    uint16_t count;
};
struct CodePageCorrections {
    unsigned number;
    const CodePageRun* toWide;
    size_t toWideCount;
    const CodePageRun* toNarrow;
    size_t toNarrowCount;
    // Bytes that start a pair on Windows but not in iconv (a user-defined
    // area); their pairs are '?' unless toWide maps them.
    const uint8_t* leads;
    size_t leadCount;
};
// Null when iconv's tables of that code page need no correction.
const CodePageCorrections* FindCodePageCorrections(unsigned number);

}  // namespace platform

#endif
