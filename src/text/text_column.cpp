#include "text/text_column.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "platform/platform.h"
#include "text/ansi_wide_text.h"

namespace {

// The bytes that count of a text the row set handed out as UTF-8: those before
// its first zero, found in one pass that also tells whether all are ASCII.
// False for a length that is no text's.
bool Utf8Text(const char* text, int size, size_t& length, bool& ascii) {
    if (size <= 0 || size == INT_MAX) return false;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    const auto n = static_cast<size_t>(size);
    constexpr uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
    uint64_t seen = 0;  // the bytes passed, or-ed together
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t word;
        std::memcpy(&word, bytes + i, sizeof word);
        if ((word - kOnes) & ~word & kHigh) break;  // a zero among them
        seen |= word;
    }
    for (; i < n && bytes[i] != 0; ++i) seen |= bytes[i];
    length = i;
    ascii = (seen & kHigh) == 0;
    return true;
}

// The wide read's answer from the UTF-8 bytes themselves: the text in the code
// page, up to its first zero byte; empty when it cannot be had.
void ConvertUtf8(const char* text, size_t length, std::string& out) {
    try {
        out.clear();
        if (length == 0) return;
        platform::Utf8ToAnsi(text, length, out);
        out.resize(std::char_traits<char>::length(out.c_str()));
    } catch (const std::length_error&) {
        out.clear();
    }
}

// The length probe and the whole read through the row set's wide interface,
// into out, which is empty unless both reads succeed.
void ReadWideTextColumn(IRowSet* rows, int column, std::string& out) {
    out.clear();
    // The probe only learns the length; its content is not used.
    wchar_t probe[512] = {};
    int length = 512;
    if (!rows->getText(column, probe, &length) || length <= 0 || length == INT_MAX) return;
    int capacity = length + 1;
    AnsiWideText text(nullptr);
    try {
        text.wide.assign(static_cast<size_t>(capacity), L'\0');
    } catch (const std::length_error&) {
        return;
    }
    if (rows->getText(column, &text.wide[0], &capacity)) {
        text.wide.resize(std::char_traits<wchar_t>::length(text.wide.c_str()));
        text.ToNarrow();
        out = std::move(text.narrow);
    }
}

}  // namespace

std::string_view ReadTextColumnView(IRowSet* rows, int column, std::string& scratch) {
    const char* utf8 = nullptr;
    int size = 0;
    if (!rows || !rows->getUtf8(column, &utf8, &size)) {
        if (rows) ReadWideTextColumn(rows, column, scratch);
        else scratch.clear();
        return scratch;
    }
    size_t length = 0;
    bool ascii = false;
    if (!Utf8Text(utf8, size, length, ascii)) return std::string_view();
    if (ascii ? platform::AsciiStandsAsAnsi() : platform::Utf8StandsAsAnsi(utf8, length))
        return std::string_view(utf8, length);
    ConvertUtf8(utf8, length, scratch);
    return scratch;
}
