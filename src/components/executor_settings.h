// The executor's settings, read from the environment at each open: their
// names and defaults, for the executor that applies them and the library
// that reports a value neither can use.
#ifndef MEROVIN_COMPONENTS_EXECUTOR_SETTINGS_H
#define MEROVIN_COMPONENTS_EXECUTOR_SETTINGS_H

namespace executor_settings {

constexpr const char* kBusyTimeoutName = "ROWKEEPER_BUSY_TIMEOUT_MS";  // how long a locked study is waited for
constexpr int kDefaultBusyTimeoutMs = 5000;
constexpr const char* kCacheName = "ROWKEEPER_CACHE_KIB";  // page cache; 0 keeps SQLite's default
constexpr int kDefaultCacheKib = 65536;

}  // namespace executor_settings

#endif
