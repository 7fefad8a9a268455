/*
 * Converts between UTF-8 and wchar_t text one character at a time. NextCharacter and NextWide
 * decode and check the character at an index and return how far to advance; AppendWide and
 * PushUtf8 encode it for the other side. The conversions that return or append text put U+FFFD for
 * what is invalid, while the two that fill a result through a pointer return false instead. No
 * state is kept between calls.
 */
#include "platform/utf8.h"

#include <cstdint>

namespace platform {

namespace {
// Where wchar_t is 16 bits wide (Windows), a character past U+FFFF takes a
// UTF-16 pair.
void AppendWide(std::wstring& out, uint32_t c) {
    if (sizeof(wchar_t) == 2 && c >= 0x10000) {
        // U+1F600 leaves 0xF600 here: its upper ten bits give 0xD83D, its lower ten 0xDE00.
        c -= 0x10000;
        out.push_back(static_cast<wchar_t>(0xD800 + (c >> 10)));
        out.push_back(static_cast<wchar_t>(0xDC00 + (c & 0x3FF)));
        return;
    }
    out.push_back(static_cast<wchar_t>(c));
}

// The character that starts at text[i]: its bytes, or 0 when they are no
// character (a stray or missing continuation byte, an overlong form, a
// surrogate, a value past U+10FFFF).
size_t NextCharacter(const char* text, size_t n, size_t i, uint32_t* character) {
    // Indexed by extra: the smallest value that needs so many continuation bytes. Anything smaller
    // is overlong, such as C0 80 for 0.
    static const uint32_t kMinimum[] = {0, 0x80, 0x800, 0x10000};
    auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
        *character = b;
        return 1;
    }
    int extra = (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : 0;
    if (extra == 0) return 0;
    // Keeps the lead byte's own bits (mask 0x1F, 0x0F or 0x07). E2 82 AC goes 0x2, 0x82, 0x20AC.
    uint32_t c = b & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
        // The bound is tested first, so a sequence cut off by the end of the text is rejected
        // without reading past it.
        if (i + k >= n || (static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return 0;
        c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    }
    if (c < kMinimum[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
    *character = c;
    return static_cast<size_t>(extra) + 1;
}


// The character that starts at text[i] of wide text: 2 units for a UTF-16
// pair, else 1; kNoCharacter for an unpaired surrogate or a value past U+10FFFF.
constexpr uint32_t kNoCharacter = 0xFFFFFFFF;
size_t NextWide(const wchar_t* text, size_t n, size_t i, uint32_t* character) {
    auto c = static_cast<uint32_t>(text[i]);
    // A high surrogate at the end, or with no low one after it, falls through and uses up one
    // unit, so the next unit is judged by itself.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n) {
        auto low = static_cast<uint32_t>(text[i + 1]);
        if (low >= 0xDC00 && low <= 0xDFFF) {
            *character = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
            return 2;
        }
    }
    *character = c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF) ? kNoCharacter : c;
    return 1;
}

// Does not check c: callers must replace or reject kNoCharacter first.
void PushUtf8(std::string& out, uint32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}
}  // namespace

std::string WideToUtf8(const std::wstring& text) {
    std::string out;
    out.reserve(text.size());
    AppendUtf8(out, text.data(), text.size());
    return out;
}

void AppendUtf8(std::string& out, const wchar_t* text, size_t length) {
    for (size_t i = 0; i < length;) {
        uint32_t c = 0;
        i += NextWide(text, length, i, &c);
        PushUtf8(out, c == kNoCharacter ? 0xFFFD : c);
    }
}

std::wstring Utf8ToWide(const std::string& text) { return Utf8ToWide(text.data(), text.size()); }

std::wstring Utf8ToWide(const char* text, size_t length) {
    std::wstring out;
    // Enough for any input, since no sequence yields more wide units than it has bytes.
    out.reserve(length);
    size_t i = 0;
    while (i < length) {
        uint32_t c = 0;
        const size_t size = NextCharacter(text, length, i, &c);
        if (size == 0) {  // one replacement character per invalid byte
            out.push_back(static_cast<wchar_t>(0xFFFD));
            // Decoding resumes at the very next byte: E2 82 41 gives two U+FFFD, then A.
            ++i;
            continue;
        }
        AppendWide(out, c);
        i += size;
    }
    return out;
}

bool IsUtf8(const char* text, size_t length) {
    uint32_t c = 0;
    for (size_t i = 0; i < length;) {
        const size_t size = NextCharacter(text, length, i, &c);
        if (size == 0) return false;
        i += size;
    }
    return true;
}

bool Utf8ToWide(const std::string& text, std::wstring* wide) {
    // Cleared before the check, so a failure leaves it empty.
    wide->clear();
    if (!IsUtf8(text.data(), text.size())) return false;
    *wide = Utf8ToWide(text);  // replaces nothing now
    return true;
}

bool WideToUtf8(const std::wstring& wide, std::string* text) {
    text->clear();
    for (size_t i = 0; i < wide.size();) {
        uint32_t c = 0;
        i += NextWide(wide.data(), wide.size(), i, &c);
        // On failure text keeps the characters converted before the invalid one.
        if (c == kNoCharacter) return false;
        PushUtf8(*text, c);
    }
    return true;
}

}  // namespace platform
