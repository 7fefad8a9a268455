/*
 * Seeds a four-word state from the process's key, mixes in the text eight bytes at a time, then
 * one closing word, and squeezes the state twice for the two halves of the result. The next run
 * draws another key, so hashes compare only within one process.
 */
#include "base/content_hash.h"

#include <cstring>
#include <random>

namespace tool {
namespace {

struct Key {
    std::uint64_t k0, k1;
};

const Key& ProcessKey() {
    static const Key key = [] {
        std::random_device device;
        // random_device gives 32 bits a call, so each half of the key takes two.
        auto draw = [&] { return (static_cast<std::uint64_t>(device()) << 32) ^ device(); };
        Key k{draw(), draw()};
        return k;
    }();
    return key;
}

inline std::uint64_t Rotate(std::uint64_t x, int bits) { return (x << bits) | (x >> (64 - bits)); }

struct State {
    std::uint64_t v0, v1, v2, v3;
    void Round() {
        v0 += v1; v1 = Rotate(v1, 13); v1 ^= v0; v0 = Rotate(v0, 32);
        v2 += v3; v3 = Rotate(v3, 16); v3 ^= v2;
        v0 += v3; v3 = Rotate(v3, 21); v3 ^= v0;
        v2 += v1; v1 = Rotate(v1, 17); v1 ^= v2; v2 = Rotate(v2, 32);
    }
    void Absorb(std::uint64_t m) {
        v3 ^= m;
        Round();
        Round();
        v0 ^= m;
    }
    std::uint64_t Squeeze() {
        Round(); Round(); Round(); Round();
        return v0 ^ v1 ^ v2 ^ v3;
    }
};

// Eight bytes as a number; the order of the bytes only has to be the same
// within one process.
inline std::uint64_t Word(const char* p) {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    return word;
}

}  // namespace

ContentHash HashContent(std::string_view text) {
    const Key& key = ProcessKey();
    State s{key.k0 ^ 0x736f6d6570736575ULL, key.k1 ^ 0x646f72616e646f6dULL ^ 0xee,
            key.k0 ^ 0x6c7967656e657261ULL, key.k1 ^ 0x7465646279746573ULL};
    const char* p = text.data();
    const size_t words = text.size() / 8;
    for (size_t i = 0; i < words; ++i, p += 8) s.Absorb(Word(p));
    // The top byte holds the length modulo 256, the low ones what is left over: 11 bytes give one
    // whole word, then three bytes in bits 0 to 23 and 11 in the top byte. So "a" and "a" plus a
    // zero byte close with different words.
    std::uint64_t last = static_cast<std::uint64_t>(text.size()) << 56;
    for (size_t i = 0; i < text.size() % 8; ++i) last |= static_cast<std::uint64_t>(static_cast<unsigned char>(p[i])) << (8 * i);
    s.Absorb(last);
    s.v2 ^= 0xee;
    ContentHash hash;
    hash.high = s.Squeeze();
    s.v1 ^= 0xdd;
    hash.low = s.Squeeze();
    return hash;
}

}  // namespace tool
