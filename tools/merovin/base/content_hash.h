// A 128-bit keyed hash (SipHash-2-4) of a text, for telling equal texts apart
// from unequal ones without keeping the texts. The key is drawn at random once
// per process, so that nobody can prepare two texts that hash alike.
#ifndef MEROVIN_TOOL_CONTENT_HASH_H
#define MEROVIN_TOOL_CONTENT_HASH_H

#include <cstdint>
#include <string_view>

namespace tool {

struct ContentHash {
    std::uint64_t high = 0;
    std::uint64_t low = 0;
    bool operator==(const ContentHash& other) const { return high == other.high && low == other.low; }
    bool operator!=(const ContentHash& other) const { return !(*this == other); }
    bool operator<(const ContentHash& other) const {
        return high != other.high ? high < other.high : low < other.low;
    }
};

ContentHash HashContent(std::string_view text);

}  // namespace tool

#endif
