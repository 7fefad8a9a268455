// Large buffers on POSIX: a block that grows in place is address space mapped
// without a reservation of swap; the kernel backs a page only when it is first
// written, so committing is a check that the size lies inside the mapping and
// advice for transparent huge pages over what is committed.
#include <sys/mman.h>

#include <cstdint>

#include "platform/platform.h"
#include "platform/reserved_blocks.h"

namespace platform {

namespace {

// Huge pages for the whole 2 MiB pages inside the committed part only: a text
// that commits less than a whole huge page (under about 1 MiB) keeps small
// pages instead of backing 2 MiB.
void AdviseHugePages(void* block, size_t size) {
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

}  // namespace

void* ReserveGrowingBlock(size_t size) {
    if (size == 0) return nullptr;
    void* block = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (block == MAP_FAILED) return nullptr;
    if (ListReservedBlock(block, size)) return block;
    munmap(block, size);
    return nullptr;
}

bool CommitGrowingBlock(void* block, size_t size) {
    if (size > ReservedBlockSize(block)) return false;
    AdviseHugePages(block, size);
    return true;
}

bool ReleaseGrowingBlock(void* block) {
    const size_t size = UnlistReservedBlock(block);
    if (size == 0) return false;
    munmap(block, size);
    return true;
}

}  // namespace platform
