#include "tuning.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace rowkeeper {

namespace {
int NonNegativeEnv(const char* name, int fallback) {
    const char* text = std::getenv(name);
    if (!text || !*text) return fallback;
    char* end = nullptr;
    errno = 0;
    long value = std::strtol(text, &end, 10);
    if (errno != 0 || *end != '\0' || value < 0 || value > INT_MAX) return fallback;
    return static_cast<int>(value);
}
}  // namespace

Tuning ReadTuning() {
    return Tuning{NonNegativeEnv("ROWKEEPER_BUSY_TIMEOUT_MS", 5000),
                  NonNegativeEnv("ROWKEEPER_CACHE_KIB", 65536)};
}

}  // namespace rowkeeper
