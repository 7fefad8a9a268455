#include "kinds/json_writer.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace kinds {

namespace {

inline bool NeedsEscape(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

void AppendEscape(std::string& out, unsigned char c) {
    switch (c) {
    case '"': out.append("\\\"", 2); return;
    case '\\': out.append("\\\\", 2); return;
    case '\b': out.append("\\b", 2); return;
    case '\f': out.append("\\f", 2); return;
    case '\n': out.append("\\n", 2); return;
    case '\r': out.append("\\r", 2); return;
    case '\t': out.append("\\t", 2); return;
    default: {
        static const char kHex[] = "0123456789ABCDEF";
        const char escape[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
        out.append(escape, sizeof escape);
    }
    }
}

}  // namespace

void AppendJsonString(std::string& out, const char* data, size_t size) {
    const auto* p = reinterpret_cast<const unsigned char*>(data);
    const auto* end = p + size;
    out.push_back('"');
    while (p != end) {
        // Copy the longest run that needs no escape in one piece.
        const auto* run = p;
        while (p != end && !NeedsEscape(*p)) ++p;
        out.append(reinterpret_cast<const char*>(run), static_cast<size_t>(p - run));
        if (p == end) break;
        AppendEscape(out, *p++);
    }
    out.push_back('"');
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
