#include <sys/mman.h>

#include <cstdint>

#include "platform/platform.h"

namespace platform {

// Transparent huge pages, where the kernel has them, for the whole 2 MiB pages
// inside the block; the parts before and after keep small pages.
void AdviseLargeBuffer(void* block, size_t size) {
#ifdef MADV_HUGEPAGE
    constexpr uintptr_t kHugePage = uintptr_t{1} << 21;
    const uintptr_t start = reinterpret_cast<uintptr_t>(block);
    const uintptr_t first = (start + kHugePage - 1) & ~(kHugePage - 1);
    const uintptr_t end = (start + size) & ~(kHugePage - 1);
    if (end > first) madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
#else
    (void)block;
    (void)size;
#endif
}

size_t LargeBufferGrowth() { return 8; }

// Pages are backed only when written: the heap's wide steps already cost what
// a reservation would, so no block is reserved apart.
void* ReserveGrowingBlock(size_t size) {
    (void)size;
    return nullptr;
}

bool CommitGrowingBlock(void* block, size_t size) {
    (void)block;
    (void)size;
    return false;
}

bool ReleaseGrowingBlock(void* block) {
    (void)block;
    return false;
}

}  // namespace platform
