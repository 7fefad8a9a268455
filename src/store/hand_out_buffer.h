// A list document built straight into the buffer the host receives: grown
// geometrically and handed out as it stands, without a copy of the whole text
// (FreeBuffer releases it with ReleaseHandedOut). A large buffer is advised
// for huge pages and, where memory never touched costs nothing, grown in wide
// heap steps: its copies then cost a fraction of the text instead of about all
// of it, and its unused end is never backed by memory. Where a heap block is
// backed as soon as it is had (Windows), a large buffer moves once into
// reserved address space instead and is backed as it grows, never copied
// again while its reservation holds it. A buffer told the size its text is
// expected to reach (the last list of the same table) takes that room at once
// when it first outgrows a small text, so that a list like the last one is
// neither copied on its way nor given fresh memory each time: a heap block of
// the same size is had back warm.
#ifndef MEROVIN_STORE_HAND_OUT_BUFFER_H
#define MEROVIN_STORE_HAND_OUT_BUFFER_H

#include <climits>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>

#include "merovin/merovin.h"
#include "platform/platform.h"

namespace store {

class HandOutBuffer {
public:
    // expected: the size the text is likely to reach, 0 when unknown.
    explicit HandOutBuffer(size_t expected = 0) : expected_(Roomy(expected)) {}
    HandOutBuffer(const HandOutBuffer&) = delete;
    HandOutBuffer& operator=(const HandOutBuffer&) = delete;
    ~HandOutBuffer() { ReleaseHandedOut(data_); }

    // Frees a buffer HandOut gave (null is ignored): heap block or reserved.
    static void ReleaseHandedOut(void* buffer) {
        if (!platform::ReleaseGrowingBlock(buffer)) delete[] static_cast<char*>(buffer);
    }

    // Appends bytes; throws std::bad_alloc when the buffer cannot grow.
    void Append(const char* bytes, size_t n) {
        if (capacity_ - size_ < n + 1) Grow(n + 1);  // room for the final zero
        std::memcpy(data_ + size_, bytes, n);
        size_ += n;
    }
    void Append(const std::string& text) { Append(text.data(), text.size()); }

    // Room for at least n more bytes at the returned place, which Commit then
    // takes up to the end of what was written; throws std::bad_alloc when the
    // buffer cannot grow.
    char* Reserve(size_t n) {
        if (capacity_ - size_ < n + 1) Grow(n + 1);
        return data_ + size_;
    }
    void Commit(const char* end) { size_ = static_cast<size_t>(end - data_); }

    // The bytes written so far.
    size_t size() const { return size_; }

    // Hands the text to the host: a zero after the bytes, the length without
    // it. A text the int length cannot describe is not handed out.
    int HandOut(char** json, int* length) {
        if (size_ > static_cast<size_t>(INT_MAX)) return STUDY_ERR_NOMEM;
        if (!data_) {
            data_ = new (std::nothrow) char[1];
            if (!data_) return STUDY_ERR_NOMEM;
        }
        data_[size_] = '\0';
        *length = static_cast<int>(size_);
        *json = data_;
        data_ = nullptr;
        return STUDY_OK;
    }

private:
    // Doubled from 4 KiB; from kLargeBlock on, moved into a reserved block
    // where the system gives one, else grown by the platform's wider step
    // where it has one, or doubled when the wider block cannot be had. Past
    // kExpectedFrom, a text expected to grow beyond the doubled size goes
    // there at once: into the reserved block, or a heap block of its size.
    void Grow(size_t more) {
        if (more > SIZE_MAX - size_) throw std::bad_alloc();
        const size_t needed = size_ + more;
        if (needed <= reserved_) return CommitReserved(needed);
        const size_t doubled = Holding(needed, 2);
        const bool toExpected = needed > kExpectedFrom && expected_ > doubled;
        const size_t goingTo = toExpected ? expected_ : doubled;
        if (goingTo >= kLargeBlock && MoveToReserved(needed, doubled, toExpected ? expected_ : 0)) return;
        size_t capacity = toExpected ? expected_ : Holding(needed, platform::LargeBufferGrowth());
        char* grown = new (std::nothrow) char[capacity];
        if (!grown) {
            if (doubled == capacity) throw std::bad_alloc();
            grown = new char[doubled];
            capacity = doubled;
        }
        platform::AdviseLargeBuffer(grown, capacity);
        Replace(grown, capacity, 0);
    }

    // The capacity that holds needed bytes, grown from the present one.
    size_t Holding(size_t needed, size_t largeFactor) const {
        size_t capacity = capacity_ < 4096 ? 4096 : capacity_;
        while (capacity < needed) {
            const size_t factor = capacity < kLargeBlock ? 2 : largeFactor;
            capacity = capacity <= SIZE_MAX / factor ? capacity * factor : needed;
        }
        return capacity;
    }

    // Backs the reservation in doubling steps (only what is needed when a
    // step cannot be backed): what is backed stays near the need.
    void CommitReserved(size_t needed) {
        size_t capacity = Holding(needed, 2);
        if (capacity > reserved_) capacity = reserved_;
        if (!platform::CommitGrowingBlock(data_, capacity)) {
            if (capacity == needed || !platform::CommitGrowingBlock(data_, needed)) throw std::bad_alloc();
            capacity = needed;
        }
        capacity_ = capacity;
    }

    // Address space for the longest text that can be handed out (INT_MAX
    // bytes and the zero) on a 64-bit system, so that the block never moves
    // again; where address space is scarce, the expected size (its room
    // included: 0 when none is expected) or else eight times the need, or
    // just the doubled need when that much cannot be had. False when none can
    // be had or backed: the heap then takes the buffer. doubled: Holding(needed, 2).
    bool MoveToReserved(size_t needed, size_t doubled, size_t expected) {
        constexpr size_t kLongest = size_t{INT_MAX} + 1;
        const size_t wide = sizeof(void*) >= 8 && needed <= kLongest ? kLongest
                            : expected > doubled                      ? expected
                            : needed <= SIZE_MAX / 8                  ? needed * 8
                                                                      : needed;
        size_t reserved = wide;
        void* block = platform::ReserveGrowingBlock(reserved);
        if (!block && doubled < wide) {
            reserved = doubled;
            block = platform::ReserveGrowingBlock(reserved);
        }
        if (!block) return false;
        const size_t capacity = doubled < reserved ? doubled : reserved;
        if (!platform::CommitGrowingBlock(block, capacity)) {
            platform::ReleaseGrowingBlock(block);
            return false;
        }
        Replace(static_cast<char*>(block), capacity, reserved);
        return true;
    }

    // Takes the grown block with what was written so far, and frees the old.
    void Replace(char* grown, size_t capacity, size_t reserved) {
        if (size_) std::memcpy(grown, data_, size_);
        ReleaseHandedOut(data_);
        data_ = grown;
        capacity_ = capacity;
        reserved_ = reserved;
    }

    // Room for the expected text, its zero and an eighth more, so that a list
    // a little longer than the last still fits; 0 when nothing is expected or
    // the room would not fit a size_t.
    static size_t Roomy(size_t expected) {
        return expected != 0 && expected <= (SIZE_MAX - 1) / 9 * 8 ? expected + expected / 8 + 1 : 0;
    }

    static constexpr size_t kLargeBlock = size_t{1} << 20;
    static constexpr size_t kExpectedFrom = size_t{64} << 10;  // below it a text is copied at little cost

    const size_t expected_;  // with its room; 0 when unknown
    char* data_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
    size_t reserved_ = 0;  // the reservation's size; 0 for a heap block
};

}  // namespace store

#endif
