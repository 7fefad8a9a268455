// One environment variable as wide text, from each system's own source of
// truth (getenv on POSIX, GetEnvironmentVariableW on Windows).
#ifndef MEROVIN_PLATFORM_ENVIRONMENT_H
#define MEROVIN_PLATFORM_ENVIRONMENT_H

#include <string>

namespace platform {

// The variable's value, or fallback when it is unset or empty.
std::wstring EnvironmentValue(const char* name, const wchar_t* fallback);
// True when the variable is set, empty or not.
bool EnvironmentHas(const char* name);

}  // namespace platform

#endif
