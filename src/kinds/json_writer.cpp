#include "kinds/json_writer.h"

#include <algorithm>
#include <charconv>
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

}  // namespace

// Two passes: the escapes are counted, so that the text grows once and is
// written in place.
void AppendJsonString(std::string& out, const char* data, size_t size) {
    const auto* p = reinterpret_cast<const unsigned char*>(data);
    size_t extra = 0;
    for (size_t i = 0; i < size; ++i) extra += kEscapes.extra[p[i]];
    const size_t start = out.size();
    out.resize(start + size + extra + 2);
    char* w = &out[start];
    *w++ = '"';
    if (extra == 0) {
        if (size) std::memcpy(w, data, size);
        w += size;
    } else {
        for (size_t i = 0; i < size; ++i) {
            if (kEscapes.extra[p[i]] == 0) *w++ = static_cast<char>(p[i]);
            else w = WriteEscape(w, p[i]);
        }
    }
    *w = '"';
}

void AppendJsonInt(std::string& out, int64_t value) {
    char digits[24];
    auto result = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, static_cast<size_t>(result.ptr - digits));
}

bool JsonNameBefore(std::string_view a, std::string_view b) {
    const size_t common = std::min(a.size(), b.size());
    const int order = std::memcmp(a.data(), b.data(), common);  // unsigned bytes
    if (order != 0) return order < 0;
    return a.size() < b.size();
}

}  // namespace kinds
