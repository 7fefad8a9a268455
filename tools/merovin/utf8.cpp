/*
 * Turns UTF-8 bytes into one wide character per code point, stopping at the first invalid
 * sequence.
 */
#include "utf8.h"

namespace tool {

bool Utf8ToWide(const std::string& text, std::wstring* wide) {
    static_assert(sizeof(wchar_t) >= 4, "wchar_t holds a whole code point on this system");
    // On failure wide keeps what was decoded before the bad sequence, so use it only when the
    // result is true.
    wide->clear();
    for (size_t i = 0; i < text.size();) {
        unsigned char lead = static_cast<unsigned char>(text[i]);
        size_t extra;
        char32_t point;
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
            point = (point << 6) | (next & 0x3F);
        }
        // least rejects overlong forms: C0 80 decodes to 0, below 0x80. C3 A9 gives (3 << 6) |
        // 0x29 = 0xE9 and passes.
        if (point < least || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return false;
        wide->push_back(static_cast<wchar_t>(point));
        i += 1 + extra;
    }
    return true;
}

}  // namespace tool
