// A setting that cannot be used becomes its default: the library says so in
// the log each time it attaches, and names what it uses.
#include <string>

#include <gtest/gtest.h>

#include "support/library_host.h"

namespace {

using testsupport::LibraryHost;
using testsupport::ScopedEnv;

TEST(SettingsReport, AnUnusableExecutorSettingIsLoggedWithWhatIsUsed) {
    const struct {
        const char* name;
        const char* value;
        const char* used;  // "" when the value is taken
    } cases[] = {
        {"ROWKEEPER_BUSY_TIMEOUT_MS", "-1", "5000 ms"},
        {"ROWKEEPER_BUSY_TIMEOUT_MS", "abc", "5000 ms"},
        {"ROWKEEPER_BUSY_TIMEOUT_MS", "1.5", "5000 ms"},
        {"ROWKEEPER_BUSY_TIMEOUT_MS", "2147483648", "5000 ms"},
        {"ROWKEEPER_BUSY_TIMEOUT_MS", "250", ""},
        {"ROWKEEPER_BUSY_TIMEOUT_MS", "0", ""},
        {"ROWKEEPER_CACHE_KIB", "64M", "65536 KiB"},
        {"ROWKEEPER_CACHE_KIB", "2048", ""},
        {"MEROVIN_MAX_ITEMS", "0", "10000000 items"},
        {"MEROVIN_MAX_ITEMS", "1e6", "10000000 items"},
        {"MEROVIN_MAX_ITEMS", "500", ""},
        {"MEROVIN_MAX_ITEM_BYTES", "-5", "67108864 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "=" + c.value);
        ScopedEnv setting(c.name, c.value);
        LibraryHost host;  // a fresh copy of the library, attached on its first object
        host.Create()->Release();
        const bool count = std::string(c.name).compare(0, 8, "MEROVIN_") == 0;
        const std::string line = std::string("Merovin:62 ") + c.name + " \"" + c.value + "\" is not a whole number " +
                                 (count ? "from 1" : "from 0 to 2147483647") + "; using " + c.used + " instead.";
        if (*c.used)
            EXPECT_NE(host.Log().find(line), std::string::npos) << host.Log();
        else
            EXPECT_EQ(host.Log().find(c.name), std::string::npos) << host.Log();
    }
}

}  // namespace
