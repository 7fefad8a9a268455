// Settings, read from the environment once (at attach) and kept for the process.
#include "platform/environment.h"
#include "platform/platform.h"
#include "platform/posix/utf8.h"

namespace platform {

namespace {
Settings Read() {
    Settings s;
    // Set but empty stays empty, and opens nothing: an operator who meant to
    // set a key must never get the built-in one instead.
    s.storeKey = EnvironmentHas("MEROVIN_STORE_KEY") ? EnvironmentValue("MEROVIN_STORE_KEY", L"")
                                                     : std::wstring(L"pudo7364");
    // Empty means the system's default code page (CP_ACP on Windows, UTF-8 on POSIX).
    s.codePage = WideToUtf8(EnvironmentValue("MEROVIN_CODEPAGE", L""));
    s.debugOutput = WideToUtf8(EnvironmentValue("MEROVIN_DEBUG_OUTPUT", L""));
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
