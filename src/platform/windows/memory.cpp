// Large buffers on Windows: no large pages (they need a privilege that hosts
// do not hold). A block that grows in place reserves address space and
// commits it as it grows: a heap block would count against the commit limit
// as soon as it is had.
#include "platform/windows/win32.h"

#include "platform/platform.h"
#include "platform/reserved_blocks.h"

namespace platform {

void* ReserveGrowingBlock(size_t size) {
    if (size == 0) return nullptr;
    void* block = VirtualAlloc(nullptr, size, MEM_RESERVE, PAGE_NOACCESS);
    if (!block) return nullptr;
    if (ListReservedBlock(block, size)) return block;
    VirtualFree(block, 0, MEM_RELEASE);
    return nullptr;
}

bool CommitGrowingBlock(void* block, size_t size) {
    if (size > ReservedBlockSize(block)) return false;
    return VirtualAlloc(block, size, MEM_COMMIT, PAGE_READWRITE) != nullptr;
}

bool ReleaseGrowingBlock(void* block) {
    if (UnlistReservedBlock(block) == 0) return false;
    VirtualFree(block, 0, MEM_RELEASE);
    return true;
}

}  // namespace platform
