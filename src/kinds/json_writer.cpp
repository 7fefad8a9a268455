#include "kinds/json_writer.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>

namespace kinds {

namespace {

// What each byte adds to the text when it is written: 0 when it stands as it
// is, 1 for a two-character escape, 5 for \u00XX.
struct EscapeSizes {
    unsigned char extra[256];
    constexpr EscapeSizes() : extra{} {
        for (int c = 0; c < 0x20; ++c) extra[c] = 5;
        for (unsigned char c : {'"', '\\', '\b', '\f', '\n', '\r', '\t'}) extra[c] = 1;
    }
};
constexpr EscapeSizes kEscapes{};

char* WriteEscape(char* out, unsigned char c) {
    *out++ = '\\';
    switch (c) {
    case '"': *out++ = '"'; return out;
    case '\\': *out++ = '\\'; return out;
    case '\b': *out++ = 'b'; return out;
    case '\f': *out++ = 'f'; return out;
    case '\n': *out++ = 'n'; return out;
    case '\r': *out++ = 'r'; return out;
    case '\t': *out++ = 't'; return out;
    default: {
        static const char kHex[] = "0123456789ABCDEF";
        const char escape[5] = {'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
        std::memcpy(out, escape, sizeof escape);
        return out + sizeof escape;
    }
    }
}

// The eight bytes at p as a word, and a mask whose lowest set bit is the top
// bit of the first of them (in memory order) that needs an escape: a control
// character, '"' or '\\'. Bits above the lowest may be set for bytes that do
// not; zero when none does.
uint64_t Word(const unsigned char* p) {
    uint64_t x;
    std::memcpy(&x, p, sizeof x);
    return x;
}
uint64_t EscapeMask(uint64_t x) {
    constexpr uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
    auto zeros = [](uint64_t v) { return (v - kOnes) & ~v & kHigh; };
    const uint64_t below = (x - kOnes * 0x20) & ~x & kHigh;  // a byte below 0x20 (bytes of 0x80 and up never count)
    return below | zeros(x ^ (kOnes * '"')) | zeros(x ^ (kOnes * '\\'));
}

// The place of the first byte the mask marks: on a little-endian machine the
// first byte is the lowest, and no borrow reaches below the first true mark.
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "WriteJsonString reads its words in little-endian order"
#endif
unsigned FirstMarked(uint64_t mask) {
    static_assert(sizeof(unsigned long long) == sizeof mask, "a 64-bit word");
    return static_cast<unsigned>(__builtin_ctzll(mask)) / 8;
}

// Eight bytes at a time: each word is written whole, and where it holds a
// byte that needs an escape, the text goes on from that byte, whose escape is
// written over the rest of the word. The room for the worst case covers every
// word written. AsciiOnly marks the top bits of each word too: a mark that
// falls on a byte of 0x80 or above, or on a zero, ends the pass with null.
template <bool AsciiOnly>
char* WriteJsonWords(char* w, const char* data, size_t size) {
    constexpr uint64_t kHigh = 0x8080808080808080ull;
    const auto* p = reinterpret_cast<const unsigned char*>(data);
    const auto* end = p + size;
    auto stops = [](unsigned char c) { return AsciiOnly && (c == 0 || c >= 0x80); };
    *w++ = '"';
    while (end - p >= 8) {
        const uint64_t word = Word(p);
        std::memcpy(w, &word, sizeof word);
        const uint64_t mask = EscapeMask(word) | (AsciiOnly ? word & kHigh : 0);
        if (mask == 0) {
            p += 8;
            w += 8;
            continue;
        }
        const unsigned plain = FirstMarked(mask);
        p += plain;
        w += plain;
        if (stops(*p)) return nullptr;
        w = WriteEscape(w, *p++);
    }
    for (; p != end; ++p) {
        if (stops(*p)) return nullptr;
        if (kEscapes.extra[*p] == 0) *w++ = static_cast<char>(*p);
        else w = WriteEscape(w, *p);
    }
    *w++ = '"';
    return w;
}

}  // namespace

char* WriteJsonString(char* w, const char* data, size_t size) { return WriteJsonWords<false>(w, data, size); }

char* WriteAsciiJsonString(char* w, const char* data, size_t size) { return WriteJsonWords<true>(w, data, size); }

char* WriteJsonInt(char* out, int64_t value) {
    return std::to_chars(out, out + kJsonIntRoom, value).ptr;
}

// Room for the worst case is made once and the string cut to what was written.
void AppendJsonString(std::string& out, const char* data, size_t size) {
    const size_t start = out.size();
    out.resize(start + JsonStringRoom(size));
    char* const begin = &out[0];
    out.resize(static_cast<size_t>(WriteJsonString(begin + start, data, size) - begin));
}

void AppendJsonInt(std::string& out, int64_t value) {
    char digits[kJsonIntRoom];
    out.append(digits, static_cast<size_t>(WriteJsonInt(digits, value) - digits));
}

bool JsonNameBefore(std::string_view a, std::string_view b) {
    const size_t common = std::min(a.size(), b.size());
    const int order = std::memcmp(a.data(), b.data(), common);  // unsigned bytes
    if (order != 0) return order < 0;
    return a.size() < b.size();
}

}  // namespace kinds
