// The ANSI code page through the system's own converters, flags 0: invalid
// input and characters the code page lacks are replaced as Windows replaces
// them. CP_ACP unless MEROVIN_CODEPAGE names a code page.
#include "platform/windows/win32.h"

#include <atomic>
#include <climits>
#include <string>

#include "platform/code_page_name.h"
#include "platform/platform.h"

namespace platform {

namespace {

// The code page a name stands for; the empty name is CP_ACP. False when the
// name is no code page this system has.
bool Resolve(const std::string& name, UINT& codePage) {
    if (name.empty()) {
        codePage = CP_ACP;
        return true;
    }
    const unsigned number = WindowsCodePageNumber(name);
    if (number == 0 || !IsValidCodePage(number)) return false;
    codePage = number;
    return true;
}

std::atomic<UINT>& Current() {
    static std::atomic<UINT> codePage{[] {
        UINT page = CP_ACP;
        return Resolve(CurrentSettings().codePage, page) ? page : CP_ACP;
    }()};
    return codePage;
}

}  // namespace

std::wstring AnsiToWide(const char* text, size_t length) {
    // The system's converters count in int; a longer text converts to nothing.
    if (!text || length == 0 || length > static_cast<size_t>(INT_MAX)) return std::wstring();
    const UINT codePage = Current().load(std::memory_order_relaxed);
    const int size = static_cast<int>(length);
    const int n = MultiByteToWideChar(codePage, 0, text, size, nullptr, 0);
    if (n <= 0) return std::wstring();
    std::wstring wide(static_cast<size_t>(n), L'\0');
    const int written = MultiByteToWideChar(codePage, 0, text, size, &wide[0], n);
    wide.resize(written > 0 ? static_cast<size_t>(written) : 0);
    return wide;
}

std::string WideToAnsi(const wchar_t* text, size_t length) {
    return WideToCodePage(Current().load(std::memory_order_relaxed), text, length);
}

std::string WideToCodePage(unsigned codePage, const wchar_t* text, size_t length) {
    if (!text || length == 0 || length > static_cast<size_t>(INT_MAX)) return std::string();
    const int size = static_cast<int>(length);
    const int n = WideCharToMultiByte(codePage, 0, text, size, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return std::string();
    std::string narrow(static_cast<size_t>(n), '\0');
    const int written = WideCharToMultiByte(codePage, 0, text, size, &narrow[0], n, nullptr, nullptr);
    narrow.resize(written > 0 ? static_cast<size_t>(written) : 0);
    return narrow;
}

const char* const kDefaultCodePageName = "the ANSI code page (CP_ACP)";

bool SetAnsiCodePage(const std::string& name) {
    UINT codePage = CP_ACP;
    const bool known = Resolve(name, codePage);
    Current().store(known ? codePage : CP_ACP, std::memory_order_relaxed);
    return known;
}

}  // namespace platform
