#include "text/sql_format.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cwchar>
#include <vector>

#include "text/ansi_wide_text.h"

std::wstring QuoteForSql(std::string text) {
    AnsiWideText value(std::move(text));
    value.ToWide();
    std::wstring& wide = value.wide;
    size_t quotes = static_cast<size_t>(std::count(wide.begin(), wide.end(), L'\''));
    if (quotes == 0) return std::move(wide);
    std::wstring quoted;
    quoted.reserve(wide.size() + quotes);
    for (wchar_t c : wide) {
        quoted.push_back(c);
        if (c == L'\'') quoted.push_back(c);
    }
    return quoted;
}

namespace {
// Digits of the magnitude, written from the end of the buffer backwards.
std::wstring FormatSigned(bool negative, uint64_t magnitude) {
    wchar_t digits[24];
    wchar_t* end = digits + sizeof digits / sizeof digits[0];
    wchar_t* first = end;
    do {
        *--first = static_cast<wchar_t>(L'0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (negative) *--first = L'-';
    return std::wstring(first, end);
}

uint64_t Magnitude(int64_t value) {
    // Negating in unsigned arithmetic keeps the smallest value defined.
    return value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
}
}  // namespace

std::wstring FormatInt32(int value) { return FormatSigned(value < 0, Magnitude(value)); }

std::wstring FormatInt64(int64_t value) { return FormatSigned(value < 0, Magnitude(value)); }

std::wstring FormatWide(const wchar_t* format, ...) {
    if (!format) return std::wstring();
    // vswprintf cannot measure: it fails when the buffer is short. A statement
    // usually fits the buffer on the stack and is written once; a longer one
    // goes to a heap buffer that grows while it is short. (No thread_local
    // buffer: one with a destructor keeps the library from being unloaded.)
    wchar_t local[1024];
    std::vector<wchar_t> heap;
    wchar_t* buffer = local;
    size_t size = sizeof local / sizeof local[0];
    for (;;) {
        va_list args;
        va_start(args, format);
        errno = 0;
        int written = std::vswprintf(buffer, size, format, args);
        va_end(args);
        // MinGW's vswprintf answers a short buffer with the length it needed
        // (as snprintf does) instead of failing: only a count below the
        // buffer's size is a whole text.
        if (written >= 0 && static_cast<size_t>(written) < size)
            return std::wstring(buffer, static_cast<size_t>(written));
        // A short buffer leaves errno alone; an argument that cannot be
        // written sets it, and so does a text longer than vswprintf can report.
        if ((written < 0 && errno != 0) || size > static_cast<size_t>(INT_MAX)) return std::wstring();
        heap.resize(written >= 0 ? static_cast<size_t>(written) + 1 : size * 2);
        buffer = heap.data();
        size = heap.size();
    }
}
