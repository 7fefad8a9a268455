#include "platform/platform.h"

namespace platform {

// Large pages need a privilege that hosts do not hold: nothing to advise.
void AdviseLargeBuffer(void* block, size_t size) {
    (void)block;
    (void)size;
}

size_t LargeBufferGrowth() { return 2; }

}  // namespace platform
