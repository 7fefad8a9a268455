// Settings, read from the environment once (at attach) and kept for the process.
#include "platform/environment.h"
#include "platform/platform.h"
#include "platform/utf8.h"

namespace platform {

namespace {
// A positive decimal count; unset or empty leaves the default, and so does
// anything else given (zero, not a number, too large), which is noted in
// refused for attach to report.
size_t CountValue(const char* name, size_t fallback, Settings& s) {
    const std::wstring text = EnvironmentValue(name, L"");
    if (text.empty()) return fallback;
    size_t value = 0;
    bool valid = text.size() <= 18;
    for (wchar_t c : text) {
        valid = valid && c >= L'0' && c <= L'9';
        if (valid) value = value * 10 + static_cast<size_t>(c - L'0');
    }
    if (valid && value > 0) return value;
    s.refusedCounts.emplace_back(name, text);
    return fallback;
}

Settings Read() {
    Settings s;
    // Set but empty stays empty, and opens nothing: an operator who meant to
    // set a key must never get the built-in one instead.
    s.storeKey = EnvironmentHas("MEROVIN_STORE_KEY") ? EnvironmentValue("MEROVIN_STORE_KEY", L"")
                                                     : std::wstring(L"pudo7364");
    // Empty means the system's default code page (CP_ACP on Windows, UTF-8 on POSIX).
    s.codePage = WideToUtf8(EnvironmentValue("MEROVIN_CODEPAGE", L""));
    s.debugOutput = WideToUtf8(EnvironmentValue("MEROVIN_DEBUG_OUTPUT", L""));
    s.maxItems = CountValue("MEROVIN_MAX_ITEMS", 10000000, s);
    s.maxItemBytes = CountValue("MEROVIN_MAX_ITEM_BYTES", size_t{64} << 20, s);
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
