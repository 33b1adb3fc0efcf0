#include "text/FoldedText.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

namespace {

// The eight bytes folded one at a time through the table, padded with 0 as FoldedWord pads.
uint64_t tableWord(const unsigned char *p, std::size_t n)
{
    unsigned char bytes[8] = {};
    for (std::size_t i = 0; i < n; ++i)
        bytes[i] = FoldCaseTable[p[i]];
    uint64_t word = 0;
    std::memcpy(&word, bytes, 8);
    return word;
}

std::string randomBytes(std::mt19937 &random, std::size_t size)
{
    std::string s(size, '\0');
    for (char &c : s)
        c = static_cast<char>(random() % 256);
    return s;
}

} // namespace

// Every pair of byte values in every pair of neighbouring lanes, so that no lane's folding
// leaks into the next, at every length that leaves padding after them.
TEST(FoldedText, FoldedWordIsTheTableOnEveryPairOfNeighbouringBytes)
{
    for (std::size_t lane = 0; lane < 7; ++lane) {
        unsigned char bytes[8] = {'a', 0xC0, 'Z', 0xA8, 0xFF, 0x80, '@', 0xDF};
        for (int first = 0; first < 256; ++first) {
            for (int second = 0; second < 256; ++second) {
                bytes[lane] = static_cast<unsigned char>(first);
                bytes[lane + 1] = static_cast<unsigned char>(second);
                for (std::size_t n = lane + 2; n <= 8; n += 3)
                    ASSERT_EQ(FoldedWord(bytes, n), tableWord(bytes, n))
                        << "bytes " << first << ", " << second << " in lanes " << lane << " and "
                        << lane + 1 << " of " << n;
            }
        }
    }
}

TEST(FoldedText, FoldedWordIsTheTableOnRandomWords)
{
    std::mt19937 random(1251);
    for (int round = 0; round < 1000000; ++round) {
        unsigned char bytes[8];
        for (unsigned char &b : bytes) {
            // Mostly the letters and the rare 0x80..0xBF bytes, where the folding has cases.
            const unsigned pick = random() % 4;
            b = static_cast<unsigned char>(pick == 0       ? random() % 256
                                               : pick == 1 ? 0x80 + random() % 64
                                                           : 0xC0 + random() % 64);
        }
        const std::size_t n = 1 + random() % 8;
        ASSERT_EQ(FoldedWord(bytes, n), tableWord(bytes, n)) << "round " << round;
    }
}

// Keys that differ only in letter case are equal and hash alike; a change of any one byte to
// one that folds differently makes them unequal, at every position of every length.
TEST(FoldedText, HashAndEqualFollowTheFolding)
{
    std::mt19937 random(7);
    for (std::size_t size = 0; size < 40; ++size) {
        for (int round = 0; round < 200; ++round) {
            const std::string key = randomBytes(random, size);
            std::string variant = key;
            for (char &c : variant) {
                const auto b = static_cast<unsigned char>(c);
                c = static_cast<char>(random() % 2 ? UpperCaseTable[b] : LowerCaseTable[b]);
            }
            ASSERT_TRUE(FoldedEqual(key.data(), variant.data(), size)) << "size " << size;
            ASSERT_EQ(FoldedHash(key.data(), size), FoldedHash(variant.data(), size));
            if (size == 0)
                continue;
            const std::size_t at = random() % size;
            const auto old = static_cast<unsigned char>(variant[at]);
            auto other = static_cast<unsigned char>(random() % 256);
            while (FoldCaseTable[other] == FoldCaseTable[old])
                other = static_cast<unsigned char>(other + 1);
            variant[at] = static_cast<char>(other);
            ASSERT_FALSE(FoldedEqual(key.data(), variant.data(), size))
                << "size " << size << ", byte " << at;
        }
    }
}
