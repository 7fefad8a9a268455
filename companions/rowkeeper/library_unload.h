// SQLite's global state (its mutexes, its memory, the cipher's providers) is
// given back when this library is freed with no executor left: a host that
// frees it after every last object would otherwise leave one set behind per
// load. On Windows SQLite is linked into this library; on POSIX it is the
// system's shared library, which the process may use elsewhere and which is
// left as it is.
#ifndef ROWKEEPER_LIBRARY_UNLOAD_H
#define ROWKEEPER_LIBRARY_UNLOAD_H

#include <atomic>

namespace rowkeeper {

// Counts the executors alive while it lives inside one.
class LiveKeeper {
public:
    LiveKeeper() { count().fetch_add(1); }
    ~LiveKeeper() { count().fetch_sub(1); }
    LiveKeeper(const LiveKeeper&) = delete;
    LiveKeeper& operator=(const LiveKeeper&) = delete;
    static std::atomic<int>& count();
};

}  // namespace rowkeeper

#endif
