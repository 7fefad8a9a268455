/*
 * Reads environment variables as wide text; one set but empty yields the fallback, yet still
 * counts for EnvironmentHas.
 */
#include "platform/environment.h"

#include <cstdlib>

#include "platform/utf8.h"

namespace platform {

std::wstring EnvironmentValue(const char* name, const wchar_t* fallback) {
    const char* value = std::getenv(name);
    return value && *value ? Utf8ToWide(value) : std::wstring(fallback);
}

bool EnvironmentHas(const char* name) { return std::getenv(name) != nullptr; }

}  // namespace platform
