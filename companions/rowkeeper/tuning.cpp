#include "tuning.h"

#include <cerrno>
#include <climits>
#include <cwchar>

#include "platform/environment.h"

namespace rowkeeper {

namespace {
// Read as the library reads its settings: on Windows the process's own
// environment, where a host's SetEnvironmentVariableW puts a value, not the
// C runtime's copy.
int NonNegativeEnv(const char* name, int fallback) {
    const std::wstring text = platform::EnvironmentValue(name, L"");
    if (text.empty()) return fallback;
    wchar_t* end = nullptr;
    errno = 0;
    long value = std::wcstol(text.c_str(), &end, 10);
    if (errno != 0 || *end != L'\0' || value < 0 || value > INT_MAX) return fallback;
    return static_cast<int>(value);
}
}  // namespace

Tuning ReadTuning() {
    return Tuning{NonNegativeEnv("ROWKEEPER_BUSY_TIMEOUT_MS", 5000),
                  NonNegativeEnv("ROWKEEPER_CACHE_KIB", 65536)};
}

}  // namespace rowkeeper
