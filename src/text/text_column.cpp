#include "text/text_column.h"

#include <climits>
#include <cstring>
#include <stdexcept>

#include "platform/platform.h"
#include "text/ansi_wide_text.h"

namespace {

// The wide read's answer from the UTF-8 bytes themselves: the text up to its
// first zero, in the code page, up to its first zero byte.
bool FromUtf8(const char* text, int size, std::string& out) {
    if (size <= 0 || size == INT_MAX) {
        out.clear();
        return false;
    }
    const void* zero = std::memchr(text, 0, static_cast<size_t>(size));
    const size_t length = zero ? static_cast<size_t>(static_cast<const char*>(zero) - text) : static_cast<size_t>(size);
    try {
        if (length == 0) {
            out.clear();
            return true;
        }
        platform::Utf8ToAnsi(text, length, out);
        out.resize(std::char_traits<char>::length(out.c_str()));
    } catch (const std::length_error&) {
        out.clear();
        return false;
    }
    return true;
}

}  // namespace

bool ReadTextColumn(IRowSet* rows, int column, std::string& out) {
    if (!rows) {
        out.clear();
        return false;
    }
    const char* utf8 = nullptr;
    int size = 0;
    if (rows->getUtf8(column, &utf8, &size)) return FromUtf8(utf8, size, out);
    // The probe only learns the length; its content is not used.
    wchar_t probe[512] = {};
    int length = 512;
    if (!rows->getText(column, probe, &length) || length <= 0 || length == INT_MAX) {
        out.clear();
        return false;
    }
    int capacity = length + 1;
    AnsiWideText text(nullptr);
    try {
        text.wide.assign(static_cast<size_t>(capacity), L'\0');
    } catch (const std::length_error&) {
        out.clear();
        return false;
    }
    if (rows->getText(column, &text.wide[0], &capacity)) {
        text.wide.resize(std::char_traits<wchar_t>::length(text.wide.c_str()));
        text.ToNarrow();
        out = std::move(text.narrow);
    }
    return true;
}
