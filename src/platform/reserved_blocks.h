// The blocks ReserveGrowingBlock has reserved and not yet released, with the
// size each reserved: a release tells them from heap blocks by this list, and
// a commit checks its bounds against it. The same on every system; only the
// reserving and releasing calls themselves are the system's.
#ifndef MEROVIN_PLATFORM_RESERVED_BLOCKS_H
#define MEROVIN_PLATFORM_RESERVED_BLOCKS_H

#include <cstddef>

namespace platform {

// Lists a block just reserved; false, and nothing listed, when the list is full.
bool ListReservedBlock(void* block, size_t size);
// The size a listed block reserved; 0 for any other pointer (a heap block, null).
size_t ReservedBlockSize(const void* block);
// Takes a listed block off the list and returns the size it reserved; 0, and
// nothing changed, for any other pointer.
size_t UnlistReservedBlock(void* block);

}  // namespace platform

#endif
