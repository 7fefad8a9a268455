// Large buffers on Windows: no large pages (they need a privilege that hosts
// do not hold) and no wide heap steps (a heap block counts against the commit
// limit as soon as it is had). A block that grows in place instead reserves
// address space and commits it as it grows; the blocks reserved are kept in
// a list, so that a release can tell them from heap blocks.
#include "platform/windows/win32.h"

#include <algorithm>
#include <atomic>
#include <new>
#include <vector>

#include "platform/platform.h"

namespace platform {

namespace {

SRWLOCK reservedLock = SRWLOCK_INIT;
std::atomic<size_t> reservedCount{0};

std::vector<void*>& Reserved() {
    static std::vector<void*>* blocks = new std::vector<void*>();  // never destroyed: freed at any exit
    return *blocks;
}

}  // namespace

void AdviseLargeBuffer(void* block, size_t size) {
    (void)block;
    (void)size;
}

size_t LargeBufferGrowth() { return 2; }

void* ReserveGrowingBlock(size_t size) {
    void* block = VirtualAlloc(nullptr, size, MEM_RESERVE, PAGE_NOACCESS);
    if (!block) return nullptr;
    AcquireSRWLockExclusive(&reservedLock);
    bool listed = false;
    try {
        Reserved().push_back(block);
        listed = true;
    } catch (const std::bad_alloc&) {
    }
    if (listed) reservedCount.fetch_add(1, std::memory_order_relaxed);
    ReleaseSRWLockExclusive(&reservedLock);
    if (listed) return block;
    VirtualFree(block, 0, MEM_RELEASE);
    return nullptr;
}

bool CommitGrowingBlock(void* block, size_t size) {
    return VirtualAlloc(block, size, MEM_COMMIT, PAGE_READWRITE) != nullptr;
}

bool ReleaseGrowingBlock(void* block) {
    // Most buffers are heap blocks, and most of the time no block is reserved.
    if (!block || reservedCount.load(std::memory_order_relaxed) == 0) return false;
    AcquireSRWLockExclusive(&reservedLock);
    std::vector<void*>& blocks = Reserved();
    const auto found = std::find(blocks.begin(), blocks.end(), block);
    const bool listed = found != blocks.end();
    if (listed) {
        blocks.erase(found);
        reservedCount.fetch_sub(1, std::memory_order_relaxed);
    }
    ReleaseSRWLockExclusive(&reservedLock);
    if (listed) VirtualFree(block, 0, MEM_RELEASE);
    return listed;
}

}  // namespace platform
