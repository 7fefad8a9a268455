// The buffer a list is written into, across the sizes where it changes home:
// the heap while it holds less than 1 MiB, and from there a reserved block.
// Every buffer handed out holds exactly what was written, and the one release
// call frees it whatever its home.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/reserved_blocks.h"
#include "store/hand_out_buffer.h"

namespace {

// Bytes that differ from one position to the next, so that a block copied
// short or out of place shows.
char ByteAt(size_t i) { return static_cast<char>('a' + (i * 7 + i / 4096) % 26); }

constexpr size_t kMiB = size_t{1} << 20;

// Writes size bytes, half in pieces through Append and the rest in place
// through Reserve, hands them out, checks what the host receives and whether
// it is a reserved block, and frees it.
void HandOutAndCheck(size_t size, bool reserved) {
    SCOPED_TRACE(size);
    store::HandOutBuffer buffer;
    std::string expected;
    expected.reserve(size);
    for (size_t i = 0; i < size; ++i) expected += ByteAt(i);
    size_t written = 0;
    while (written < size / 2) {
        const size_t n = std::min<size_t>(1000, size / 2 - written);
        buffer.Append(expected.data() + written, n);
        written += n;
    }
    while (written < size) {
        const size_t n = std::min<size_t>(3000, size - written);
        char* at = buffer.Reserve(n);
        for (size_t i = 0; i < n; ++i) at[i] = expected[written + i];
        buffer.Commit(at + n);
        written += n;
    }
    char* json = nullptr;
    int length = -1;
    ASSERT_EQ(buffer.HandOut(&json, &length), STUDY_OK);
    ASSERT_NE(json, nullptr);
    EXPECT_EQ(static_cast<size_t>(length), size);
    EXPECT_EQ(json[size], '\0');
    EXPECT_TRUE(std::string(json, size) == expected);
    if (reserved) {
        EXPECT_GT(platform::ReservedBlockSize(json), size);
    } else {
        EXPECT_EQ(platform::ReservedBlockSize(json), 0u);
    }
    store::HandOutBuffer::ReleaseHandedOut(json);
    EXPECT_EQ(platform::ReservedBlockSize(json), 0u);  // released as reserved, not left listed
}

TEST(HandOutBuffer, HandsOutWhatWasWrittenAtEverySizeAndFreesIt) {
    const struct {
        size_t size;
        bool reserved;  // the text and its zero outgrow 512 KiB
    } kCases[] = {{0, false},          {1, false},          {4095, false},          {4096, false},
                  {kMiB / 2 - 1, false}, {kMiB / 2, true},   {kMiB - 1, true},       {kMiB + 1, true},
                  {9 * kMiB, true},    {70 * kMiB, true}};
    for (const auto& c : kCases) HandOutAndCheck(c.size, c.reserved);
    store::HandOutBuffer::ReleaseHandedOut(nullptr);
}

// When no more blocks can be reserved (the list of live reservations is
// full), a large buffer grows on the heap and still holds every byte.
TEST(HandOutBuffer, GrowsOnTheHeapWhenNoBlockCanBeReserved) {
    std::vector<void*> held;
    while (void* block = platform::ReserveGrowingBlock(4096)) {
        held.push_back(block);
        ASSERT_LT(held.size(), 100000u) << "reservations never run out";
    }
    HandOutAndCheck(9 * kMiB, false);
    for (void* block : held) EXPECT_TRUE(platform::ReleaseGrowingBlock(block));
    HandOutAndCheck(3 * kMiB, true);  // a freed entry serves again
}

// A reserved block is committed only inside its bounds and released once and
// only by its own call; a heap block, a pointer inside the block or one the
// list no longer knows is left alone, while other blocks are listed too.
TEST(HandOutBuffer, OnlyReservedBlocksAreReleasedAsReserved) {
    EXPECT_FALSE(platform::ReleaseGrowingBlock(nullptr));
    void* block = platform::ReserveGrowingBlock(64 * kMiB);
    ASSERT_NE(block, nullptr);
    char* bytes = static_cast<char*>(block);
    ASSERT_TRUE(platform::CommitGrowingBlock(block, kMiB));
    bytes[kMiB - 1] = 'x';
    ASSERT_TRUE(platform::CommitGrowingBlock(block, 3 * kMiB));
    EXPECT_EQ(bytes[kMiB - 1], 'x');
    bytes[3 * kMiB - 1] = 'y';
    EXPECT_TRUE(platform::CommitGrowingBlock(block, 64 * kMiB));
    EXPECT_FALSE(platform::CommitGrowingBlock(block, 64 * kMiB + 1));

    char* heap = new char[16];
    EXPECT_FALSE(platform::CommitGrowingBlock(heap, 16));
    EXPECT_FALSE(platform::ReleaseGrowingBlock(heap));
    delete[] heap;
    EXPECT_FALSE(platform::ReleaseGrowingBlock(bytes + 4096));

    void* other = platform::ReserveGrowingBlock(2 * kMiB);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(platform::ReservedBlockSize(other), 2 * kMiB);
    EXPECT_EQ(platform::ReservedBlockSize(block), 64 * kMiB);
    EXPECT_TRUE(platform::ReleaseGrowingBlock(block));
    EXPECT_FALSE(platform::ReleaseGrowingBlock(block));
    EXPECT_FALSE(platform::CommitGrowingBlock(block, kMiB));
    EXPECT_EQ(platform::ReservedBlockSize(other), 2 * kMiB);
    EXPECT_TRUE(platform::ReleaseGrowingBlock(other));
}

}  // namespace
