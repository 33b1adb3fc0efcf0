#pragma once

#include "text/CaseMapping.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

// Keywords compared and hashed as FoldCaseTable folds them, eight bytes at a time: the
// duplicate tables of a run call these once or twice a keyword, so they are inline.

namespace folded_detail {

// The n <= 8 bytes at p in the first bytes of a word, the rest 0: fixed-size copies only, as a
// copy of a variable size is a call to the library.
inline uint64_t load(const unsigned char *p, std::size_t n)
{
    uint64_t word = 0;
    if (n >= 8) {
        std::memcpy(&word, p, 8);
        return word;
    }
    unsigned char bytes[8] = {};
    std::size_t at = 0;
    if (n & 4) {
        std::memcpy(bytes, p, 4);
        at = 4;
    }
    if (n & 2) {
        std::memcpy(bytes + at, p + at, 2);
        at += 2;
    }
    if (n & 1)
        bytes[at] = p[at];
    std::memcpy(&word, bytes, 8);
    return word;
}

// The same for the last 1 <= n < 8 bytes of a key of at least eight that ends at end: one
// load that reaches back into the key, without the branches of a short one.
inline uint64_t loadLast(const unsigned char *end, std::size_t n)
{
    uint64_t word;
    std::memcpy(&word, end - 8, 8);
    if constexpr (std::endian::native == std::endian::little)
        return word >> (8 * (8 - n));
    else
        return word << (8 * (8 - n));
}

// Eight bytes held in a word, folded as FoldCaseTable folds them. A..Z and the Cyrillic А..Я
// (C0..DF) lack only bit 0x20 of their lower-case partners, so both fold in one step for all
// eight bytes; the other case pairs of the code page lie in 0x80..0xBF, rare in a keyword,
// and go through the table only when such a byte is there.
inline uint64_t fold(uint64_t word)
{
    constexpr uint64_t ones = 0x0101010101010101ull;
    constexpr uint64_t highs = 0x8080808080808080ull;
    // Each byte's low seven bits plus a bias: no sum leaves its byte, so bit 7 of a byte
    // tells whether its low seven bits reached 'A', or went beyond 'Z'. With bit 7 set, the
    // same low bits are the capitals C1..DA, which fold alike.
    const uint64_t low = word & ~highs;
    const uint64_t atLeastA = low + ones * (0x80 - 'A');
    const uint64_t aboveZ = low + ones * (0x80 - 'Z' - 1);
    const uint64_t latinUpper = atLeastA & ~aboveZ;
    // Bit 7 of a byte is set for 110xxxxx: bits 6 and 5 are moved up to bit 7 by the shifts.
    const uint64_t cyrillicUpper = word & (word << 1) & ~(word << 2);
    uint64_t folded = word | (((latinUpper | cyrillicUpper) & highs) >> 2);
    // 10xxxxxx: the rest of the code page's letters, and its punctuation.
    uint64_t other = word & ~(word << 1) & highs;
    while (other != 0) {
        const int shift = __builtin_ctzll(other) - 7;
        const auto byte = static_cast<unsigned char>(word >> shift);
        folded ^= static_cast<uint64_t>(byte ^ FoldCaseTable[byte]) << shift;
        other &= other - 1;
    }
    return folded;
}

// The word of the key's last size % 8 bytes, for a key whose size is no multiple of eight.
inline uint64_t lastWord(const unsigned char *p, std::size_t size)
{
    const std::size_t n = size % 8;
    return size >= 8 ? loadLast(p + size, n) : load(p + size - n, n);
}

inline uint64_t mix(uint64_t a, uint64_t b)
{
    const unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
    return static_cast<uint64_t>(product) ^ static_cast<uint64_t>(product >> 64);
}

} // namespace folded_detail

// Eight bytes of a keyword folded as FoldCaseTable folds them; n < 8 bytes are padded with 0.
inline uint64_t FoldedWord(const unsigned char *p, std::size_t n)
{
    return folded_detail::fold(folded_detail::load(p, n));
}

// A hash of the folded bytes: keys that differ only in letter case hash alike.
inline uint64_t FoldedHash(const char *key, std::size_t size)
{
    using namespace folded_detail;
    const auto *p = reinterpret_cast<const unsigned char *>(key);
    uint64_t hash = 0x243F6A8885A308D3ull ^ size;
    const std::size_t whole = size - size % 8;
    for (std::size_t i = 0; i < whole; i += 8)
        hash = mix(hash ^ fold(load(p + i, 8)), 0x9E3779B97F4A7C15ull);
    if (whole < size)
        hash = mix(hash ^ fold(lastWord(p, size)), 0x9E3779B97F4A7C15ull);
    return mix(hash, 0xC2B2AE3D27D4EB4Full);
}

// True when the size bytes at a and at b fold alike.
inline bool FoldedEqual(const char *a, const char *b, std::size_t size)
{
    using namespace folded_detail;
    const auto *x = reinterpret_cast<const unsigned char *>(a);
    const auto *y = reinterpret_cast<const unsigned char *>(b);
    // Words alike byte for byte, most of those of a duplicate, need no folding.
    auto alike = [](uint64_t u, uint64_t v) {
        return u == v || fold(u) == fold(v);
    };
    const std::size_t whole = size - size % 8;
    for (std::size_t i = 0; i < whole; i += 8) {
        if (!alike(load(x + i, 8), load(y + i, 8)))
            return false;
    }
    return whole == size || alike(lastWord(x, size), lastWord(y, size));
}

// A 128-bit fingerprint of the folded bytes, in two halves computed in one pass with
// different keys: keys that differ only in letter case get the same one, and two different
// keys the same one with a chance of about 2^-128.
struct FoldedPrint
{
    uint64_t high;
    uint64_t low;
};

inline FoldedPrint FoldedFingerprint(const char *key, std::size_t size)
{
    using namespace folded_detail;
    const auto *p = reinterpret_cast<const unsigned char *>(key);
    uint64_t a = 0x452821E638D01377ull ^ size;
    uint64_t b = 0xBE5466CF34E90C6Cull ^ (size * 0x9E3779B97F4A7C15ull);
    const auto step = [&](uint64_t word) {
        a = mix(a ^ word, 0xD6E8FEB86659FD93ull);
        b = mix(b ^ word ^ (a >> 29), 0xA0761D6478BD642Full);
    };
    const std::size_t whole = size - size % 8;
    for (std::size_t i = 0; i < whole; i += 8)
        step(fold(load(p + i, 8)));
    if (whole < size)
        step(fold(lastWord(p, size)));
    return {mix(a, 0xE7037ED1A0B428DBull), mix(b ^ a, 0x8EBC6AF09C88C6E3ull)};
}
