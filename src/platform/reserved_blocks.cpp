#include "platform/reserved_blocks.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <new>
#include <vector>

namespace platform {

namespace {

struct ReservedBlock {
    const void* block;
    size_t size;
};

struct ReservedList {
    std::mutex lock;
    std::vector<ReservedBlock> blocks;
};

std::atomic<size_t> reservedCount{0};

// Never destroyed, so that a release after static destruction still finds it.
ReservedList& Reserved() {
    static auto* list = new ReservedList();
    return *list;
}

std::vector<ReservedBlock>::iterator Find(std::vector<ReservedBlock>& blocks, const void* block) {
    return std::find_if(blocks.begin(), blocks.end(), [block](const ReservedBlock& b) { return b.block == block; });
}

}  // namespace

bool ListReservedBlock(void* block, size_t size) {
    ReservedList& list = Reserved();
    std::lock_guard<std::mutex> guard(list.lock);
    try {
        list.blocks.push_back({block, size});
    } catch (const std::bad_alloc&) {
        return false;
    }
    reservedCount.fetch_add(1, std::memory_order_relaxed);
    return true;
}

size_t ReservedBlockSize(const void* block) {
    if (!block || reservedCount.load(std::memory_order_relaxed) == 0) return 0;
    ReservedList& list = Reserved();
    std::lock_guard<std::mutex> guard(list.lock);
    std::vector<ReservedBlock>& blocks = list.blocks;
    const auto found = Find(blocks, block);
    return found != blocks.end() ? found->size : 0;
}

size_t UnlistReservedBlock(void* block) {
    // Most buffers released are heap blocks, and most of the time no block is reserved.
    if (!block || reservedCount.load(std::memory_order_relaxed) == 0) return 0;
    ReservedList& list = Reserved();
    std::lock_guard<std::mutex> guard(list.lock);
    std::vector<ReservedBlock>& blocks = list.blocks;
    const auto found = Find(blocks, block);
    if (found == blocks.end()) return 0;
    const size_t size = found->size;
    blocks.erase(found);
    reservedCount.fetch_sub(1, std::memory_order_relaxed);
    return size;
}

}  // namespace platform
