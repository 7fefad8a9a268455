#include "base/compact_json.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace tool {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsUpperHex(char c) { return IsDigit(c) || (c >= 'A' && c <= 'F'); }

// A string in the form WriteCompact gives it, from its opening quote; the
// position after its closing quote, or null.
const char* SkipCompactString(const char* p, const char* end) {
    ++p;  // the opening quote
    while (p != end) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c == '"') return p + 1;
        if (c < 0x20) return nullptr;
        if (c != '\\') {
            ++p;
            continue;
        }
        if (end - p < 2) return nullptr;
        switch (p[1]) {
        case '"': case '\\': case 'b': case 'f': case 'n': case 'r': case 't': p += 2; continue;
        case 'u': {
            // Only a control byte without a short escape, in upper-case hex.
            if (end - p < 6 || p[2] != '0' || p[3] != '0' || (p[4] != '0' && p[4] != '1') || !IsUpperHex(p[5]))
                return nullptr;
            const char low = p[5];
            if (p[4] == '0' && (low == '8' || low == '9' || low == 'A' || low == 'C' || low == 'D')) return nullptr;
            p += 6;
            continue;
        }
        default: return nullptr;
        }
    }
    return nullptr;
}

// An integer that JsonCpp reads as a 64-bit integer and WriteCompact writes
// back the same: no "-0", no leading zero, no fraction or exponent.
const char* SkipCompactInteger(const char* p, const char* end) {
    const bool negative = *p == '-';
    if (negative) ++p;
    const char* digits = p;
    while (p != end && IsDigit(*p)) ++p;
    const size_t count = static_cast<size_t>(p - digits);
    if (count == 0 || (count > 1 && *digits == '0') || (negative && count == 1 && *digits == '0')) return nullptr;
    if (count > 19) return nullptr;
    if (count == 19 && negative && std::memcmp(digits, "9223372036854775808", 19) > 0) return nullptr;
    return p;
}

// One item {"name":value,...} from its opening brace; the position after its
// closing brace, or null when it is not in compact form.
}  // namespace

const char* SkipCompactItem(const char* p, const char* end) {
    if (p == end || *p != '{') return nullptr;
    ++p;
    std::string_view previous;
    bool first = true;
    while (true) {
        if (p == end || *p != '"') return nullptr;
        const char* name = p + 1;
        const char* nameEnd = static_cast<const char*>(std::memchr(name, '"', static_cast<size_t>(end - name)));
        if (!nameEnd) return nullptr;
        const std::string_view key(name, static_cast<size_t>(nameEnd - name));
        for (char c : key)
            if (static_cast<unsigned char>(c) < 0x20 || c == '\\') return nullptr;
        // Strictly rising: the order WriteCompact writes, and no name twice.
        if (!first) {
            const size_t common = std::min(previous.size(), key.size());
            const int order = std::memcmp(previous.data(), key.data(), common);
            if (order > 0 || (order == 0 && previous.size() >= key.size())) return nullptr;
        }
        first = false;
        previous = key;
        p = nameEnd + 1;
        if (p == end || *p != ':') return nullptr;
        ++p;
        if (p == end) return nullptr;
        p = *p == '"' ? SkipCompactString(p, end) : SkipCompactInteger(p, end);
        if (!p || p == end) return nullptr;
        if (*p == '}') return p + 1;
        if (*p != ',') return nullptr;
        ++p;
    }
}

}  // namespace tool
