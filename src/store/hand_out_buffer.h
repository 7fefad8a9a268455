// A list document built straight into the buffer the host receives: grown
// geometrically with new[] (FreeBuffer releases it with delete[]) and handed
// out as it stands, without a copy of the whole text. A large buffer is
// advised for huge pages and, where memory never touched costs nothing, grown
// in wide steps: its copies then cost a fraction of the text instead of about
// all of it, and its unused end is never backed by memory.
#ifndef MEROVIN_STORE_HAND_OUT_BUFFER_H
#define MEROVIN_STORE_HAND_OUT_BUFFER_H

#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "merovin/merovin.h"
#include "platform/platform.h"

namespace store {

class HandOutBuffer {
public:
    // Appends bytes; throws std::bad_alloc when the buffer cannot grow.
    void Append(const char* bytes, size_t n) {
        if (capacity_ - size_ < n + 1) Grow(n + 1);  // room for the final zero
        std::memcpy(data_.get() + size_, bytes, n);
        size_ += n;
    }
    void Append(const std::string& text) { Append(text.data(), text.size()); }

    // Room for at least n more bytes at the returned place, which Commit then
    // takes up to the end of what was written; throws std::bad_alloc when the
    // buffer cannot grow.
    char* Reserve(size_t n) {
        if (capacity_ - size_ < n + 1) Grow(n + 1);
        return data_.get() + size_;
    }
    void Commit(const char* end) { size_ = static_cast<size_t>(end - data_.get()); }

    // Hands the text to the host: a zero after the bytes, the length without
    // it. A text the int length cannot describe is not handed out.
    int HandOut(char** json, int* length) {
        if (size_ > static_cast<size_t>(INT_MAX)) return STUDY_ERR_NOMEM;
        if (!data_) {
            data_.reset(new (std::nothrow) char[1]);
            if (!data_) return STUDY_ERR_NOMEM;
        }
        data_[size_] = '\0';
        *length = static_cast<int>(size_);
        *json = data_.release();
        return STUDY_OK;
    }

private:
    // Doubled from 4 KiB; from kLargeBlock on, grown by the platform's wider
    // step where it has one, or doubled when the wider block cannot be had.
    void Grow(size_t more) {
        if (more > SIZE_MAX - size_) throw std::bad_alloc();
        const size_t needed = size_ + more;
        auto holding = [this, needed](size_t largeFactor) {
            size_t capacity = capacity_ < 4096 ? 4096 : capacity_;
            while (capacity < needed) {
                const size_t factor = capacity < kLargeBlock ? 2 : largeFactor;
                capacity = capacity <= SIZE_MAX / factor ? capacity * factor : needed;
            }
            return capacity;
        };
        size_t capacity = holding(platform::LargeBufferGrowth());
        std::unique_ptr<char[]> grown(new (std::nothrow) char[capacity]);
        if (!grown) {
            const size_t doubled = holding(2);
            if (doubled == capacity) throw std::bad_alloc();
            grown.reset(new char[doubled]);
            capacity = doubled;
        }
        platform::AdviseLargeBuffer(grown.get(), capacity);
        if (size_) std::memcpy(grown.get(), data_.get(), size_);
        data_ = std::move(grown);
        capacity_ = capacity;
    }

    static constexpr size_t kLargeBlock = size_t{1} << 20;

    std::unique_ptr<char[]> data_;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

}  // namespace store

#endif
