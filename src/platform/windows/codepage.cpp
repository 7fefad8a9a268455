// The ANSI code page through the system's own converters, flags 0: invalid
// input and characters the code page lacks are replaced as Windows replaces
// them. CP_ACP unless MEROVIN_CODEPAGE names a code page.
#include "platform/windows/win32.h"

#include <atomic>
#include <climits>
#include <cstring>
#include <string>

#include "platform/code_page_name.h"
#include "platform/platform.h"
#include "platform/utf8.h"

namespace platform {

namespace {

// Whether the code page writes the printable ASCII characters without a zero
// byte: texts travel as zero-ended strings, so a wide encoding would cut each
// one after its first character.
bool KeepsTextWhole(UINT codePage) {
    wchar_t printable[0x7F - 0x20];
    for (int i = 0; i < 0x7F - 0x20; ++i) printable[i] = static_cast<wchar_t>(0x20 + i);
    char narrow[sizeof printable * 4];
    const int bytes = WideCharToMultiByte(codePage, 0, printable, 0x7F - 0x20, narrow, sizeof narrow, nullptr, nullptr);
    return bytes > 0 && !std::memchr(narrow, 0, static_cast<size_t>(bytes));
}

// The code page a name stands for; the empty name is CP_ACP. False when the
// name is no code page this system has.
bool Resolve(const std::string& name, UINT& codePage, bool* unfit) {
    if (name.empty()) {
        codePage = CP_ACP;
        return true;
    }
    const unsigned number = WindowsCodePageNumber(name);
    if (number == 0 || !IsValidCodePage(number)) return false;
    if (!KeepsTextWhole(number)) {
        if (unfit) *unfit = true;
        return false;
    }
    codePage = number;
    return true;
}

std::atomic<UINT>& Current() {
    static std::atomic<UINT> codePage{[] {
        UINT page = CP_ACP;
        return Resolve(CurrentSettings().codePage, page, nullptr) ? page : CP_ACP;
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

namespace {

// True when the code page writes every ASCII character as that same byte
// (UTF-7 does not: '+' becomes "+-"); asked once per code page.
bool WritesAsciiAsItself(UINT codePage) {
    static std::atomic<UINT> checked{~0u};
    static std::atomic<bool> answer{false};
    if (checked.load(std::memory_order_acquire) == codePage) return answer.load(std::memory_order_relaxed);
    wchar_t wide[127];
    char expected[127];
    for (int i = 0; i < 127; ++i) {
        wide[i] = static_cast<wchar_t>(i + 1);
        expected[i] = static_cast<char>(i + 1);
    }
    char narrow[256];
    const int n = WideCharToMultiByte(codePage, 0, wide, 127, narrow, sizeof narrow, nullptr, nullptr);
    const bool itself = n == 127 && std::memcmp(narrow, expected, 127) == 0;
    answer.store(itself, std::memory_order_relaxed);
    checked.store(codePage, std::memory_order_release);
    return itself;
}

}  // namespace

bool AsciiStandsAsAnsi() { return WritesAsciiAsItself(Current().load(std::memory_order_relaxed)); }

bool Utf8StandsAsAnsi(const char* text, size_t length) {
    const UINT codePage = Current().load(std::memory_order_relaxed);
    bool ascii = true;
    for (size_t i = 0; ascii && i < length; ++i) ascii = static_cast<unsigned char>(text[i]) < 0x80;
    if (ascii && WritesAsciiAsItself(codePage)) return true;
    const UINT effective = codePage == CP_ACP ? GetACP() : codePage;
    return effective == CP_UTF8 && IsUtf8(text, length);
}

void Utf8ToAnsi(const char* text, size_t length, std::string& out) {
    if (Utf8StandsAsAnsi(text, length)) {
        out.assign(text, length);
        return;
    }
    const std::wstring wide = Utf8ToWide(text, length);
    out = WideToAnsi(wide.data(), wide.size());
}

const char* const kDefaultCodePageName = "the ANSI code page (CP_ACP)";

bool SetAnsiCodePage(const std::string& name, bool* unfit) {
    if (unfit) *unfit = false;
    UINT codePage = CP_ACP;
    const bool known = Resolve(name, codePage, unfit);
    Current().store(known ? codePage : CP_ACP, std::memory_order_relaxed);
    return known;
}

}  // namespace platform
