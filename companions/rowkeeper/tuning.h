// Connection tuning read from the environment each time a database is opened.
#ifndef MEROVIN_ROWKEEPER_TUNING_H
#define MEROVIN_ROWKEEPER_TUNING_H

namespace rowkeeper {

struct Tuning {
    int busyTimeoutMs;  // ROWKEEPER_BUSY_TIMEOUT_MS: how long a locked database is waited for
    int cacheKib;       // ROWKEEPER_CACHE_KIB: page cache in KiB; 0 keeps SQLite's default
};

// Unset, empty, negative or malformed values give the defaults.
Tuning ReadTuning();

}  // namespace rowkeeper

#endif
