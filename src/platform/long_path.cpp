/*
 * Picks a path's prefix by comparing text alone.
 */
#include "platform/long_path.h"

namespace platform {

namespace {
bool StartsWith(const std::wstring& text, const wchar_t* prefix) {
    return text.compare(0, std::wstring(prefix).size(), prefix) == 0;
}
}  // namespace

std::wstring ExtendedLengthPath(const std::wstring& given, const std::wstring& whole) {
    if (StartsWith(given, L"\\\\?\\") || whole.empty() || StartsWith(whole, L"\\\\.\\")) return given;
    // Devices also begin with two backslashes, so they must be ruled out first; substr(2) drops
    // the share's own pair.
    if (StartsWith(whole, L"\\\\")) return L"\\\\?\\UNC\\" + whole.substr(2);
    return L"\\\\?\\" + whole;
}

}  // namespace platform
