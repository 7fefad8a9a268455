// The ANSI code page over MultiByteToWideChar / WideCharToMultiByte with
// flags 0, as Windows components convert: invalid input becomes U+FFFD, a
// character the code page lacks becomes its default character ('?'). The
// code page is CP_ACP unless MEROVIN_CODEPAGE names one ("CP936", "936",
// "CP1252", "UTF-8", ...).
#include "platform/windows/win32.h"

#include <atomic>
#include <cctype>
#include <climits>
#include <string>

#include "platform/platform.h"

namespace platform {

namespace {
// The code page's number for a name; 0 (CP_ACP) for an empty name, -1 when unknown.
long CodePageNumber(const std::string& name) {
    std::string letters;
    for (char c : name)
        if (std::isalnum(static_cast<unsigned char>(c)))
            letters.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    if (letters.empty()) return CP_ACP;
    if (letters == "UTF8") return CP_UTF8;
    if (letters == "UTF7") return CP_UTF7;
    if (letters == "GBK") return 936;
    size_t digits = letters.compare(0, 2, "CP") == 0 ? 2 : 0;
    if (digits == letters.size() || letters.size() - digits > 5) return -1;
    long number = 0;
    for (size_t i = digits; i < letters.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(letters[i]))) return -1;
        number = number * 10 + (letters[i] - '0');
    }
    return IsValidCodePage(static_cast<UINT>(number)) ? number : -1;
}

std::atomic<UINT>& Current() {
    static std::atomic<UINT> page{[] {
        long number = CodePageNumber(CurrentSettings().codePage);
        return number < 0 ? static_cast<UINT>(CP_ACP) : static_cast<UINT>(number);
    }()};
    return page;
}
}  // namespace

std::wstring AnsiToWide(const char* text, size_t length) {
    if (!text || length == 0 || length > INT_MAX) return std::wstring();
    const UINT page = Current().load();
    const int size = static_cast<int>(length);
    int n = MultiByteToWideChar(page, 0, text, size, nullptr, 0);
    if (n <= 0) return std::wstring();
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(page, 0, text, size, &out[0], n);
    return out;
}

std::string WideToAnsi(const wchar_t* text, size_t length) {
    if (!text || length == 0 || length > INT_MAX) return std::string();
    const UINT page = Current().load();
    const int size = static_cast<int>(length);
    int n = WideCharToMultiByte(page, 0, text, size, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return std::string();
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(page, 0, text, size, &out[0], n, nullptr, nullptr);
    return out;
}

// An unknown name leaves UTF-8 in force, as on every system.
bool SetAnsiCodePage(const std::string& name) {
    long number = CodePageNumber(name);
    Current().store(number < 0 ? static_cast<UINT>(CP_UTF8) : static_cast<UINT>(number));
    return number >= 0;
}

}  // namespace platform
