/*
 * Text is converted one code point at a time: each public function decodes a point from its
 * source, checks it and hands it to a Push helper that appends the other encoding. The output is
 * cleared on entry and filled along the way, so after a false return it holds what was converted
 * before the bad spot.
 */
#include "base/utf8.h"

namespace tool {
namespace {

constexpr bool kUtf16 = sizeof(wchar_t) == 2;
static_assert(sizeof(wchar_t) == 2 || sizeof(wchar_t) >= 4, "wchar_t holds UTF-16 or UTF-32");

bool IsSurrogate(char32_t point) { return point >= 0xD800 && point <= 0xDFFF; }

void PushWide(char32_t point, std::wstring* wide) {
    if (kUtf16 && point > 0xFFFF) {
        // U+1F600 less 0x10000 is 0xF600: its upper bits 0x3D give 0xD83D, its low ten bits 0x200
        // give 0xDE00.
        point -= 0x10000;
        wide->push_back(static_cast<wchar_t>(0xD800 + (point >> 10)));
        wide->push_back(static_cast<wchar_t>(0xDC00 + (point & 0x3FF)));
        return;
    }
    wide->push_back(static_cast<wchar_t>(point));
}

void PushUtf8(char32_t point, std::string* text) {
    auto byte = [text](char32_t value) { text->push_back(static_cast<char>(value)); };
    if (point < 0x80) {
        byte(point);
    } else if (point < 0x800) {
        byte(0xC0 | (point >> 6));
        byte(0x80 | (point & 0x3F));
    } else if (point < 0x10000) {
        byte(0xE0 | (point >> 12));
        byte(0x80 | ((point >> 6) & 0x3F));
        byte(0x80 | (point & 0x3F));
    } else {
        byte(0xF0 | (point >> 18));
        byte(0x80 | ((point >> 12) & 0x3F));
        byte(0x80 | ((point >> 6) & 0x3F));
        byte(0x80 | (point & 0x3F));
    }
}

}  // namespace

bool Utf8ToWide(const std::string& text, std::wstring* wide) {
    wide->clear();
    for (size_t i = 0; i < text.size();) {
        unsigned char lead = static_cast<unsigned char>(text[i]);
        size_t extra;
        char32_t point;
        // The smallest value that needs this many bytes. C0 80 decodes to 0, below its least of
        // 0x80, and is refused as overlong.
        char32_t least;
        if (lead < 0x80) { extra = 0; point = lead; least = 0; }
        else if ((lead & 0xE0) == 0xC0) { extra = 1; point = lead & 0x1F; least = 0x80; }
        else if ((lead & 0xF0) == 0xE0) { extra = 2; point = lead & 0x0F; least = 0x800; }
        else if ((lead & 0xF8) == 0xF0) { extra = 3; point = lead & 0x07; least = 0x10000; }
        else return false;
        if (i + extra >= text.size()) return false;  // sequence cut short
        for (size_t k = 1; k <= extra; ++k) {
            unsigned char next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            // E2 82 AC grows from 0x2 to 0x82 to 0x20AC.
            point = (point << 6) | (next & 0x3F);
        }
        if (point < least || point > 0x10FFFF || IsSurrogate(point)) return false;
        PushWide(point, wide);
        i += 1 + extra;
    }
    return true;
}

bool WideToUtf8(const std::wstring& wide, std::string* text) {
    text->clear();
    for (size_t i = 0; i < wide.size(); ++i) {
        char32_t point = static_cast<char32_t>(wide[i]);
        if (kUtf16) point &= 0xFFFF;  // wchar_t may be signed
        // A high surrogate without a low one after it keeps its value and fails the surrogate test
        // below.
        if (kUtf16 && point >= 0xD800 && point <= 0xDBFF && i + 1 < wide.size()) {
            char32_t low = static_cast<char32_t>(wide[i + 1]) & 0xFFFF;
            if (low >= 0xDC00 && low <= 0xDFFF) {
                point = 0x10000 + ((point - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            }
        }
        // Where wchar_t is signed and has 32 bits, a negative unit has become a huge value here
        // and fails the range test.
        if (point > 0x10FFFF || IsSurrogate(point)) return false;
        PushUtf8(point, text);
    }
    return true;
}

}  // namespace tool
