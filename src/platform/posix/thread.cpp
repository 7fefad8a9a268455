/*
 * Answers both calls through the C++ standard library: a hash of the thread's id, and sleep_for.
 */
#include "platform/thread.h"

#include <chrono>
#include <functional>
#include <thread>

namespace platform {

uint64_t CurrentThreadId() { return std::hash<std::thread::id>()(std::this_thread::get_id()); }

void SleepMilliseconds(unsigned milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

}  // namespace platform
