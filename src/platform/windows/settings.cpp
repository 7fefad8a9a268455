// Settings, read from the environment once (at attach) and kept for the
// process, with GetEnvironmentVariableW so that values are whole Unicode.
#include "platform/windows/win32.h"

#include <vector>

#include "platform/platform.h"
#include "platform/posix/utf8.h"

namespace platform {

namespace {
std::wstring Env(const wchar_t* name, const wchar_t* fallback) {
    std::vector<wchar_t> buffer(256);
    for (;;) {
        DWORD n = GetEnvironmentVariableW(name, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return fallback;  // unset or empty
        if (n < buffer.size()) return std::wstring(buffer.data(), n);
        buffer.resize(n);  // n counts the terminator when the buffer was short
    }
}

Settings Read() {
    Settings s;
    s.storeKey = Env(L"MEROVIN_STORE_KEY", L"pudo7364");
    // Empty means the system's ANSI code page (CP_ACP).
    s.codePage = WideToUtf8(Env(L"MEROVIN_CODEPAGE", L""));
    s.debugOutput = WideToUtf8(Env(L"MEROVIN_DEBUG_OUTPUT", L""));
    return s;
}

Settings& Current() {
    static Settings settings = Read();
    return settings;
}
}  // namespace

const Settings& CurrentSettings() { return Current(); }

void ReloadSettings() { Current() = Read(); }

}  // namespace platform
