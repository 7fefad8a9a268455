#include "platform/thread.h"

#include "platform/windows/win32.h"

namespace platform {

uint64_t CurrentThreadId() { return GetCurrentThreadId(); }

void SleepMilliseconds(unsigned milliseconds) { Sleep(milliseconds); }

}  // namespace platform
