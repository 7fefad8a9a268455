#include "platform/code_page_name.h"

#include <cctype>

namespace platform {

namespace {
// Upper-case letters and digits only: "utf_8", "Windows-1252" -> "UTF8", "WINDOWS1252".
std::string Folded(const std::string& name) {
    std::string letters;
    for (char c : name)
        if (std::isalnum(static_cast<unsigned char>(c)))
            letters.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    return letters;
}

// The decimal number after prefix, or 0; at most five digits (code pages end at 65535).
unsigned NumberAfter(const std::string& text, const std::string& prefix) {
    if (text.compare(0, prefix.size(), prefix) != 0) return 0;
    const std::string digits = text.substr(prefix.size());
    if (digits.empty() || digits.size() > 5 || digits[0] == '0') return 0;
    unsigned value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return 0;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return value <= 65535 ? value : 0;
}
}  // namespace

unsigned WindowsCodePageNumber(const std::string& name) {
    // The separators are dropped only to spell UTF-8 and WINDOWS-1252; a
    // number must stand alone or right after CP.
    if (Folded(name) == "UTF8") return kUtf8CodePage;
    if (Folded(name) == "UTF7") return kUtf7CodePage;
    if (Folded(name) == "GBK") return 936;
    std::string upper;
    for (char c : name) upper.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    if (unsigned n = NumberAfter(upper, "")) return n;
    if (unsigned n = NumberAfter(upper, "CP")) return n;
    if (unsigned n = NumberAfter(upper, "WINDOWS-")) return n;
    return 0;
}

}  // namespace platform
