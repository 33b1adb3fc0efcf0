#pragma once

#include "text/CaseMapping.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

// Keywords compared and hashed as FoldCaseTable folds them, eight bytes at a time: the
// duplicate tables of a run call these once or twice a keyword, so they are inline.

// Eight bytes of a keyword folded as FoldCaseTable folds them; n < 8 bytes are padded with 0.
inline uint64_t FoldedWord(const unsigned char *p, std::size_t n)
{
    uint64_t word = 0;
    std::memcpy(&word, p, n);
    constexpr uint64_t ones = 0x0101010101010101ull;
    constexpr uint64_t highs = 0x8080808080808080ull;
    if ((word & highs) == 0) {
        // ASCII only: A..Z become a..z, eight at a time.
        const uint64_t atLeastA = word + ones * (0x80 - 'A');
        const uint64_t aboveZ = word + ones * (0x80 - 'Z' - 1);
        return word | (((atLeastA & ~aboveZ) & highs) >> 2);
    }
    unsigned char bytes[8] = {};
    for (std::size_t i = 0; i < n; ++i)
        bytes[i] = FoldCaseTable[p[i]];
    std::memcpy(&word, bytes, 8);
    return word;
}

namespace folded_detail {

inline uint64_t mix(uint64_t a, uint64_t b)
{
    const unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
    return static_cast<uint64_t>(product) ^ static_cast<uint64_t>(product >> 64);
}

} // namespace folded_detail

// A hash of the folded bytes: keys that differ only in letter case hash alike.
inline uint64_t FoldedHash(const char *key, std::size_t size)
{
    const auto *p = reinterpret_cast<const unsigned char *>(key);
    uint64_t hash = 0x243F6A8885A308D3ull ^ size;
    for (std::size_t i = 0; i < size; i += 8)
        hash = folded_detail::mix(hash ^ FoldedWord(p + i, std::min<std::size_t>(8, size - i)),
                                  0x9E3779B97F4A7C15ull);
    return folded_detail::mix(hash, 0xC2B2AE3D27D4EB4Full);
}

// True when the size bytes at a and at b fold alike.
inline bool FoldedEqual(const char *a, const char *b, std::size_t size)
{
    const auto *x = reinterpret_cast<const unsigned char *>(a);
    const auto *y = reinterpret_cast<const unsigned char *>(b);
    for (std::size_t i = 0; i < size; i += 8) {
        const std::size_t n = std::min<std::size_t>(8, size - i);
        if (FoldedWord(x + i, n) != FoldedWord(y + i, n))
            return false;
    }
    return true;
}
