// A list document built straight into the buffer the host receives: grown
// geometrically with new[] (FreeBuffer releases it with delete[]) and handed
// out as it stands, without a copy of the whole text.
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
    void Grow(size_t more) {
        if (more > SIZE_MAX / 4 - size_) throw std::bad_alloc();  // no doubling past the address space
        size_t capacity = capacity_ < 4096 ? 4096 : capacity_;
        while (capacity - size_ < more) capacity *= 2;
        std::unique_ptr<char[]> grown(new char[capacity]);
        platform::AdviseLargeBuffer(grown.get(), capacity);
        if (size_) std::memcpy(grown.get(), data_.get(), size_);
        data_ = std::move(grown);
        capacity_ = capacity;
    }

    std::unique_ptr<char[]> data_;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

}  // namespace store

#endif
