// Settings, read from the environment once (at attach) and kept for the process.
#include <cstdlib>
#include <mutex>

#include "platform/platform.h"
#include "platform/posix/utf8.h"

namespace platform {

namespace {
std::string Env(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return value && *value ? value : fallback;
}

Settings Read() {
    Settings s;
    s.storeKey = Utf8ToWide(Env("MEROVIN_STORE_KEY", "pudo7364"));
    s.codePage = Env("MEROVIN_CODEPAGE", "");
    s.debugOutput = Env("MEROVIN_DEBUG_OUTPUT", "");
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
