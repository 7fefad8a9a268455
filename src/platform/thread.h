// The calling thread's identity and a pause, without a thread library's
// per-thread record. A statically linked winpthreads keeps one (a duplicated
// thread handle and an event) for every thread that asks it who it is or
// sleeps through it, and frees it only when the thread exits: a library that
// is unloaded while the host's threads live on would leave one behind per
// load. On Windows these are the system's own calls.
#ifndef MEROVIN_PLATFORM_THREAD_H
#define MEROVIN_PLATFORM_THREAD_H

#include <cstdint>

namespace platform {

// Unique among the threads that run at the same time.
uint64_t CurrentThreadId();
void SleepMilliseconds(unsigned milliseconds);

}  // namespace platform

#endif
