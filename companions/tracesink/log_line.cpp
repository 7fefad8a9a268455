/*
 * Makes the pieces of a log line: a local timestamp, a printf-style message of whatever length it
 * needs, and text escaped to stay on one line. The narrow formatter measures first and then
 * writes, while the wide one retries with a larger buffer. Both work on copies of args, because a
 * va_list can be walked only once.
 */
#include "log_line.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <cwchar>
#include <vector>

namespace tracesink {

std::string LocalTimestamp() {
    using namespace std::chrono;
    // One reading of the clock serves both the seconds and the milliseconds, so the two belong
    // together.
    const auto now = system_clock::now();
    const std::time_t seconds = system_clock::to_time_t(now);
    const long long millis = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &seconds);
#else
    localtime_r(&seconds, &local);
#endif
    char text[64];
    int n = std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03lld",
                          local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                          local.tm_min, local.tm_sec, millis < 0 ? millis + 1000 : millis);
    return std::string(text, n > 0 ? static_cast<size_t>(n) : 0);
}

bool FormatNarrow(std::string& out, const char* format, va_list args) {
    va_list measure;
    va_copy(measure, args);
    int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (length < 0) return false;
    // One more than the text, for the terminator: "%d" with 42 measures 2, gets 3 and is cut back
    // to 2 below.
    out.assign(static_cast<size_t>(length) + 1, '\0');
    va_list write;
    va_copy(write, args);
    int written = std::vsnprintf(&out[0], out.size(), format, write);
    va_end(write);
    if (written < 0) return false;
    out.resize(static_cast<size_t>(written < length ? written : length));
    return true;
}

bool FormatWide(std::wstring& out, const wchar_t* format, va_list args) {
    // vswprintf cannot measure; it fails on a short buffer without setting
    // errno, and sets errno for an argument it cannot write.
    std::vector<wchar_t> buffer(512);
    for (;;) {
        va_list attempt;
        va_copy(attempt, args);
        // A value left from an earlier call would pass for an argument that cannot be written and
        // end the loop.
        errno = 0;
        int written = std::vswprintf(buffer.data(), buffer.size(), format, attempt);
        va_end(attempt);
        // MinGW's vswprintf answers a short buffer with the length it needed
        // instead of failing: only a count below the buffer's size is whole.
        if (written >= 0 && static_cast<size_t>(written) < buffer.size()) {
            out.assign(buffer.data(), static_cast<size_t>(written));
            return true;
        }
        if ((written < 0 && errno != 0) || buffer.size() > static_cast<size_t>(INT_MAX)) return false;
        // From 512, a plain failure leads to 1024; an answer of 600 leads to 601, which the next
        // attempt fits.
        buffer.resize(written >= 0 ? static_cast<size_t>(written) + 1 : buffer.size() * 2);
    }
}

void AppendOneLine(std::string& out, const std::string& text) {
    static const char kHex[] = "0123456789ABCDEF";
    for (char c : text) {
        // Where char is signed, UTF-8 bytes from 0x80 up would be negative and be escaped as
        // control characters; unsigned, they pass unchanged.
        auto byte = static_cast<unsigned char>(c);
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (byte < 0x20 || byte == 0x7F) {
            out += "\\x";
            // High half first: 0x1B becomes \x1B, a tab \x09.
            out.push_back(kHex[byte >> 4]);
            out.push_back(kHex[byte & 0xF]);
        } else {
            out.push_back(c);
        }
    }
}

}  // namespace tracesink
