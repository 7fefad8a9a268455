// GetEnvironmentVariableW, so that values are whole Unicode.
#include "platform/environment.h"

#include "platform/windows/win32.h"

#include <vector>

namespace platform {

std::wstring EnvironmentValue(const char* name, const wchar_t* fallback) {
    const std::wstring wideName(name, name + std::char_traits<char>::length(name));  // ASCII names
    std::vector<wchar_t> buffer(256);
    for (;;) {
        DWORD n = GetEnvironmentVariableW(wideName.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return fallback;  // unset or empty
        if (n < buffer.size()) return std::wstring(buffer.data(), n);
        buffer.resize(n);  // n counts the terminator when the buffer was short
    }
}

bool EnvironmentHas(const char* name) {
    const std::wstring wideName(name, name + std::char_traits<char>::length(name));
    wchar_t one[1];
    SetLastError(ERROR_SUCCESS);
    return GetEnvironmentVariableW(wideName.c_str(), one, 1) != 0 || GetLastError() != ERROR_ENVVAR_NOT_FOUND;
}

}  // namespace platform
