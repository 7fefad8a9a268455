// The buffer a list is written into, across the sizes where it changes home:
// the heap below 1 MiB, and past it a reserved block where the system gives
// one (Windows), or, told the size to expect, that room at once past 64 KiB.
// Every buffer handed out holds exactly what was written, whatever was
// expected, and the one release call frees it whatever its home.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "store/hand_out_buffer.h"
#include "support/skip.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

namespace {

// Bytes that differ from one position to the next, so that a block copied
// short or out of place shows.
char ByteAt(size_t i) { return static_cast<char>('a' + (i * 7 + i / 4096) % 26); }

TEST(HandOutBuffer, HandsOutWhatWasWrittenAtEverySizeAndFreesIt) {
    struct Case {
        size_t size, expected;
    };
    constexpr size_t kMiB = size_t{1} << 20, kNine = size_t{9} << 20;
    std::vector<Case> cases = {
        {0, 0}, {1, 0}, {4095, 0}, {4096, 0}, {kMiB - 1, 0}, {kMiB + 1, 0}, {kNine, 0}, {size_t{70} << 20, 0},
        // Expected: fewer bytes than that, the size itself, a little more (within the
        // room kept for it), far more, and a size a size_t cannot hold with its room.
        {100, kNine}, {size_t{70} << 10, kNine}, {kNine, kNine}, {kNine + kMiB, kNine}, {size_t{30} << 20, kNine},
        {size_t{200} << 10, size_t{100} << 10}, {kMiB + 1, SIZE_MAX},
    };
#if !defined(__SANITIZE_ADDRESS__)
    // A size the system cannot give (the address sanitizer's allocator stops the
    // process at such a request, where the system's answers null).
    cases.push_back({kMiB + 1, SIZE_MAX / 4});
#endif
    for (const Case& c : cases) {
        const size_t size = c.size;
        SCOPED_TRACE(testing::Message() << size << " bytes, " << c.expected << " expected");
        store::HandOutBuffer buffer(c.expected);
        std::string expected;
        expected.reserve(size);
        for (size_t i = 0; i < size; ++i) expected += ByteAt(i);
        // Half in pieces through Append, the rest in place through Reserve.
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
        store::HandOutBuffer::ReleaseHandedOut(json);
    }
    store::HandOutBuffer::ReleaseHandedOut(nullptr);
}

// A reserved block is released once and only by its own call; a heap block
// or a pointer it no longer knows is left alone.
TEST(HandOutBuffer, OnlyReservedBlocksAreReleasedAsReserved) {
    char* heap = new char[16];
    EXPECT_FALSE(platform::ReleaseGrowingBlock(heap));
    delete[] heap;
    EXPECT_FALSE(platform::ReleaseGrowingBlock(nullptr));
    void* block = platform::ReserveGrowingBlock(size_t{64} << 20);
    if (!block) MEROVIN_SKIP() << "this system reserves no blocks apart from the heap";
    ASSERT_TRUE(platform::CommitGrowingBlock(block, size_t{1} << 20));
    static_cast<char*>(block)[(size_t{1} << 20) - 1] = 'x';
    ASSERT_TRUE(platform::CommitGrowingBlock(block, size_t{3} << 20));
    EXPECT_EQ(static_cast<char*>(block)[(size_t{1} << 20) - 1], 'x');
    static_cast<char*>(block)[(size_t{3} << 20) - 1] = 'y';
    EXPECT_TRUE(platform::ReleaseGrowingBlock(block));
    EXPECT_FALSE(platform::ReleaseGrowingBlock(block));
}

// A released reservation is had back by the next one it can hold, its pages
// as they were, so that a list like the last gets no fresh memory; of one
// with more committed, only the first 32 MiB stay committed, and of two
// released the older goes.
TEST(HandOutBuffer, AReleasedReservationIsHadBackWarm) {
    constexpr size_t kMiB = size_t{1} << 20, kReserved = 64 * kMiB;
    void* block = platform::ReserveGrowingBlock(kReserved);
    if (!block) MEROVIN_SKIP() << "this system reserves no blocks apart from the heap";
    if (sizeof(void*) < 8) {
        EXPECT_TRUE(platform::ReleaseGrowingBlock(block));
        MEROVIN_SKIP() << "a 32-bit system keeps no block after its release";
    }
    ASSERT_TRUE(platform::CommitGrowingBlock(block, kMiB));
    static_cast<char*>(block)[kMiB - 1] = 'x';
    ASSERT_TRUE(platform::ReleaseGrowingBlock(block));
    EXPECT_FALSE(platform::ReleaseGrowingBlock(block));  // kept, but no longer handed out

    void* again = platform::ReserveGrowingBlock(kReserved);
    ASSERT_EQ(again, block);
    ASSERT_TRUE(platform::CommitGrowingBlock(again, kMiB));
    EXPECT_EQ(static_cast<char*>(again)[kMiB - 1], 'x');
    ASSERT_TRUE(platform::CommitGrowingBlock(again, 40 * kMiB));
    static_cast<char*>(again)[40 * kMiB - 1] = 'y';
    void* other = platform::ReserveGrowingBlock(kReserved);  // a fresh one: the kept one is taken
    ASSERT_NE(other, nullptr);
    ASSERT_NE(other, again);
    ASSERT_TRUE(platform::ReleaseGrowingBlock(other));
    ASSERT_TRUE(platform::ReleaseGrowingBlock(again));
#ifdef _WIN32
    MEMORY_BASIC_INFORMATION info;
    ASSERT_EQ(VirtualQuery(block, &info, sizeof info), sizeof info);
    EXPECT_EQ(info.State, static_cast<DWORD>(MEM_COMMIT));
    EXPECT_EQ(info.RegionSize, 32 * kMiB);
    ASSERT_EQ(VirtualQuery(other, &info, sizeof info), sizeof info);
    EXPECT_EQ(info.State, static_cast<DWORD>(MEM_FREE));
#endif
    void* third = platform::ReserveGrowingBlock(kReserved);
    EXPECT_EQ(third, block);
    EXPECT_TRUE(platform::ReleaseGrowingBlock(third));
}

}  // namespace
