// Large buffers on Windows: no large pages (they need a privilege that hosts
// do not hold) and no wide heap steps (a heap block counts against the commit
// limit as soon as it is had). A block that grows in place instead reserves
// address space and commits it as it grows; the blocks reserved are kept in
// a list, so that a release can tell them from heap blocks.
//
// Fresh pages cost a fault and the system's zeroing each, which for a list of
// many megabytes is a good part of its time; the heap on POSIX hands a block
// of the same size back warm. So the last block released stays reserved, its
// first kParkedMost bytes committed, and the next reservation it can hold
// takes it as it stands. Only on 64-bit systems, where its address space is
// not missed.
#include "platform/windows/win32.h"

#include <algorithm>
#include <atomic>
#include <new>
#include <vector>

#include "platform/platform.h"

namespace platform {

namespace {

struct ReservedBlock {
    void* block;
    size_t size;  // address space reserved
};

constexpr bool kParks = sizeof(void*) >= 8;
constexpr size_t kParkedMost = size_t{32} << 20;  // committed memory kept after a release

SRWLOCK reservedLock = SRWLOCK_INIT;
std::atomic<size_t> reservedCount{0};
ReservedBlock parked{nullptr, 0};  // under reservedLock

std::vector<ReservedBlock>& Reserved() {
    static std::vector<ReservedBlock>* blocks = new std::vector<ReservedBlock>();  // never destroyed: freed at any exit
    return *blocks;
}

// The bytes committed from the start of a block on.
size_t CommittedFromStart(void* block) {
    MEMORY_BASIC_INFORMATION info;
    if (VirtualQuery(block, &info, sizeof info) != sizeof info || info.State != MEM_COMMIT) return 0;
    return info.RegionSize;
}

// The parked block goes when the library is unloaded (a process that exits
// frees it anyway).
struct ParkedRelease {
    ~ParkedRelease() {
        AcquireSRWLockExclusive(&reservedLock);
        void* block = parked.block;
        parked = {nullptr, 0};
        ReleaseSRWLockExclusive(&reservedLock);
        if (block) VirtualFree(block, 0, MEM_RELEASE);
    }
} parkedRelease;

}  // namespace

void AdviseLargeBuffer(void* block, size_t size) {
    (void)block;
    (void)size;
}

size_t LargeBufferGrowth() { return 2; }

void* ReserveGrowingBlock(size_t size) {
    AcquireSRWLockExclusive(&reservedLock);
    ReservedBlock taken{nullptr, 0};
    if (parked.block && parked.size >= size) std::swap(taken, parked);
    ReleaseSRWLockExclusive(&reservedLock);
    if (!taken.block) {
        taken = {VirtualAlloc(nullptr, size, MEM_RESERVE, PAGE_NOACCESS), size};
        if (!taken.block) return nullptr;
    }
    AcquireSRWLockExclusive(&reservedLock);
    bool listed = false;
    try {
        Reserved().push_back(taken);
        listed = true;
    } catch (const std::bad_alloc&) {
    }
    if (listed) reservedCount.fetch_add(1, std::memory_order_relaxed);
    ReleaseSRWLockExclusive(&reservedLock);
    if (listed) return taken.block;
    VirtualFree(taken.block, 0, MEM_RELEASE);
    return nullptr;
}

bool CommitGrowingBlock(void* block, size_t size) {
    return VirtualAlloc(block, size, MEM_COMMIT, PAGE_READWRITE) != nullptr;
}

bool ReleaseGrowingBlock(void* block) {
    // Most buffers are heap blocks, and most of the time no block is reserved.
    if (!block || reservedCount.load(std::memory_order_relaxed) == 0) return false;
    AcquireSRWLockExclusive(&reservedLock);
    std::vector<ReservedBlock>& blocks = Reserved();
    const auto found =
        std::find_if(blocks.begin(), blocks.end(), [block](const ReservedBlock& r) { return r.block == block; });
    const bool listed = found != blocks.end();
    ReservedBlock released{nullptr, 0};
    if (listed) {
        released = *found;
        blocks.erase(found);
        reservedCount.fetch_sub(1, std::memory_order_relaxed);
    }
    ReleaseSRWLockExclusive(&reservedLock);
    if (!listed) return false;
    if (kParks) {
        const size_t committed = CommittedFromStart(released.block);
        if (committed > kParkedMost)
            VirtualFree(static_cast<char*>(released.block) + kParkedMost, committed - kParkedMost, MEM_DECOMMIT);
        AcquireSRWLockExclusive(&reservedLock);
        std::swap(released, parked);  // the older parked block, if any, goes
        ReleaseSRWLockExclusive(&reservedLock);
    }
    if (released.block) VirtualFree(released.block, 0, MEM_RELEASE);
    return true;
}

}  // namespace platform
