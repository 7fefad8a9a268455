/*
 * Parses an environment variable strictly, falling back on bad text.
 */
#include "platform/numeric_setting.h"

#include <cerrno>
#include <climits>
#include <cwchar>

#include "platform/environment.h"

namespace platform {

int NonNegativeSetting(const char* name, int fallback, std::wstring* refused) {
    const std::wstring text = EnvironmentValue(name, L"");
    if (text.empty()) return fallback;
    wchar_t* end = nullptr;
    errno = 0;
    const long value = std::wcstol(text.c_str(), &end, 10);
    // Where long has 32 bits, overflow is clamped to INT_MAX and only errno reveals it; "12k"
    // stops at k and is refused.
    if (errno == 0 && *end == L'\0' && value >= 0 && value <= INT_MAX) return static_cast<int>(value);
    if (refused) *refused = text;
    return fallback;
}

}  // namespace platform
