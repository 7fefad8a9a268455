#include "platform/reserved_blocks.h"

#include <atomic>
#include <mutex>

namespace platform {

namespace {

struct ReservedBlock {
    const void* block;
    size_t size;
};

// Room for this many live reservations, in static storage: nothing is
// allocated, so nothing is left behind when the library is unloaded, and a
// release during static destruction still finds the list. A host frees a list
// before it asks for many more; a buffer past them stays on the heap.
constexpr size_t kMostReserved = 64;

std::mutex reservedLock;
ReservedBlock reserved[kMostReserved];
std::atomic<size_t> reservedCount{0};  // the first entries in use; changed under the lock

// The entry of block, or kMostReserved when it is not listed; under the lock.
size_t Find(const void* block) {
    const size_t count = reservedCount.load(std::memory_order_relaxed);
    for (size_t i = 0; i < count; ++i) {
        if (reserved[i].block == block) return i;
    }
    return kMostReserved;
}

}  // namespace

bool ListReservedBlock(void* block, size_t size) {
    std::lock_guard<std::mutex> guard(reservedLock);
    const size_t count = reservedCount.load(std::memory_order_relaxed);
    if (count == kMostReserved) return false;
    reserved[count] = {block, size};
    reservedCount.store(count + 1, std::memory_order_relaxed);
    return true;
}

size_t ReservedBlockSize(const void* block) {
    if (!block || reservedCount.load(std::memory_order_relaxed) == 0) return 0;
    std::lock_guard<std::mutex> guard(reservedLock);
    const size_t i = Find(block);
    return i < kMostReserved ? reserved[i].size : 0;
}

size_t UnlistReservedBlock(void* block) {
    // Most buffers released are heap blocks, and most of the time no block is reserved.
    if (!block || reservedCount.load(std::memory_order_relaxed) == 0) return 0;
    std::lock_guard<std::mutex> guard(reservedLock);
    const size_t i = Find(block);
    if (i == kMostReserved) return 0;
    const size_t size = reserved[i].size;
    const size_t last = reservedCount.load(std::memory_order_relaxed) - 1;
    reserved[i] = reserved[last];
    reservedCount.store(last, std::memory_order_relaxed);
    return size;
}

}  // namespace platform
