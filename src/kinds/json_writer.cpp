#include "kinds/json_writer.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// A block of eight bytes as a word, and a mask whose lowest set bit is the top
// bit of the first byte (in memory order) that needs an escape: a control
// character, '"' or '\\'. Bits above the lowest may be set for bytes that do
// not; zero when none does. AsciiOnly marks the top bit of every byte of 0x80
// and above too.
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "WriteJsonString reads its words in little-endian order"
#endif
struct WordBlock {
    static constexpr ptrdiff_t kSize = 8;
    uint64_t bytes;

    static WordBlock Load(const unsigned char* p) {
        WordBlock b;
        std::memcpy(&b.bytes, p, sizeof b.bytes);
        return b;
    }
    void Store(char* w) const { std::memcpy(w, &bytes, sizeof bytes); }
    template <bool AsciiOnly>
    uint64_t Marks() const {
        constexpr uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
        auto zeros = [](uint64_t v) { return (v - kOnes) & ~v & kHigh; };
        const uint64_t below = (bytes - kOnes * 0x20) & ~bytes & kHigh;  // bytes of 0x80 and up never count
        return below | zeros(bytes ^ (kOnes * '"')) | zeros(bytes ^ (kOnes * '\\')) | (AsciiOnly ? bytes & kHigh : 0);
    }
    // The place of the first marked byte: on a little-endian machine the first
    // byte is the lowest, and no borrow reaches below the first true mark.
    static unsigned First(uint64_t marks) {
        static_assert(sizeof(unsigned long long) == sizeof marks, "a 64-bit word");
        return static_cast<unsigned>(__builtin_ctzll(marks)) / 8;
    }
    // The marks without those of the first n bytes, which must have none (so
    // that no borrow from them marks a later byte).
    static uint64_t Skip(uint64_t marks, ptrdiff_t n) { return marks >> (8 * n); }
};

#if defined(__SSE2__)
// Sixteen bytes, with one exact mark bit per byte.
struct SseBlock {
    static constexpr ptrdiff_t kSize = 16;
    __m128i bytes;

    static SseBlock Load(const unsigned char* p) { return {_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))}; }
    void Store(char* w) const { _mm_storeu_si128(reinterpret_cast<__m128i*>(w), bytes); }
    template <bool AsciiOnly>
    unsigned Marks() const {
        const __m128i quote = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('"'));
        const __m128i backslash = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\'));
        // Compared as signed, bytes of 0x80 and up are below 0x20 too: the
        // ASCII writer's stops.
        const __m128i control = AsciiOnly ? _mm_cmplt_epi8(bytes, _mm_set1_epi8(0x20))
                                          : _mm_cmpeq_epi8(_mm_min_epu8(bytes, _mm_set1_epi8(0x1F)), bytes);
        return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(quote, backslash), control)));
    }
    static unsigned First(unsigned marks) { return static_cast<unsigned>(__builtin_ctz(marks)); }
    static unsigned Skip(unsigned marks, ptrdiff_t n) { return marks >> n; }
};
#endif

// Where a pass over the text stands: the next byte to read and to write, and
// the first byte from which on every byte read was copied as it stands at the
// present shift of the output against the input.
struct Cursor {
    const unsigned char* p;
    const unsigned char* plainFrom;
    char* w;
};

// Goes on past the plain bytes before the marked one and writes its escape;
// false when the ASCII writer stops there.
template <bool AsciiOnly>
bool EscapeAt(Cursor& at, unsigned plain) {
    at.p += plain;
    at.w += plain;
    const unsigned char c = *at.p++;
    if (AsciiOnly && (c == 0 || c >= 0x80)) return false;
    at.w = WriteEscape(at.w, c);
    at.plainFrom = at.p;
    return true;
}

// A block at a time: each is written whole, and where it holds a byte that
// needs an escape, the text goes on from that byte, whose escape is written
// over the rest of the block. While a whole block is left to read, the room
// left (at least 6 bytes for each byte left, and one) holds it. The bytes left
// after the whole blocks are read in one more block that ends where the text
// ends, stored as far back as it reaches: the bytes it writes again were
// copied as they stand at the same shift, when the plain run reaches back a
// whole block. False when the ASCII writer stops.
template <class Block, bool AsciiOnly>
bool WriteBlocks(Cursor& at, const unsigned char* end) {
    constexpr ptrdiff_t kSize = Block::kSize;
    while (end - at.p >= kSize) {
        const Block block = Block::Load(at.p);
        block.Store(at.w);
        const auto marks = block.template Marks<AsciiOnly>();
        if (marks == 0) {
            at.p += kSize;
            at.w += kSize;
        } else if (!EscapeAt<AsciiOnly>(at, Block::First(marks))) {
            return false;
        }
    }
    const ptrdiff_t left = end - at.p;
    if (left == 0 || end - at.plainFrom < kSize) return true;
    const ptrdiff_t back = kSize - left;
    const Block block = Block::Load(end - kSize);
    block.Store(at.w - back);
    const auto marks = Block::Skip(block.template Marks<AsciiOnly>(), back);
    if (marks != 0) return EscapeAt<AsciiOnly>(at, Block::First(marks));
    at.p = end;
    at.w += left;
    return true;
}

// Sixteen bytes at a time where SSE2 is there, then eight, then one: the
// ASCII writer ends with null on a zero or a byte of 0x80 and above.
template <bool AsciiOnly>
char* WriteJsonText(char* w, const char* data, size_t size) {
    const auto* p = reinterpret_cast<const unsigned char*>(data);
    const auto* end = p + size;
    *w++ = '"';
    Cursor at{p, p, w};
#if defined(__SSE2__)
    if (!WriteBlocks<SseBlock, AsciiOnly>(at, end)) return nullptr;
#endif
    if (!WriteBlocks<WordBlock, AsciiOnly>(at, end)) return nullptr;
    for (; at.p != end; ++at.p) {
        const unsigned char c = *at.p;
        if (AsciiOnly && (c == 0 || c >= 0x80)) return nullptr;
        if (kEscapes.extra[c] == 0) *at.w++ = static_cast<char>(c);
        else at.w = WriteEscape(at.w, c);
    }
    *at.w++ = '"';
    return at.w;
}

}  // namespace

char* WriteJsonString(char* w, const char* data, size_t size) { return WriteJsonText<false>(w, data, size); }

char* WriteAsciiJsonString(char* w, const char* data, size_t size) { return WriteJsonText<true>(w, data, size); }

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
