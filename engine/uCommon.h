#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

// Seeds the process-wide generator; start-up does this once.
void SeedRandom(uint32_t seed);
// Seeds the process-wide generator from the low 32 bits of the steady clock.
void RandomizeFromClock();
// A uniformly distributed number r with 0 <= r < range (range >= 1), without modulo bias.
int32_t Random(int32_t range);
// 64 bits from the process-wide generator, to key a SeededOrder when the user gave no seed.
uint64_t RandomSeed();

// Draws numbers for ShuffleArray; Random by default, injected by tests.
using RandomFunction = std::function<int32_t(int32_t range)>;

// Puts the array in a uniformly random order in place: for i from 0 to n-2, exchanges A[i] with
// A[i + Random(n - i)], one of the entries not yet placed (itself included).
void ShuffleArray(std::vector<int32_t> &array);
// The same with the numbers drawn by random.
void ShuffleArray(std::vector<int32_t> &array, const RandomFunction &random);

// An order of the numbers 0, 1, 2, ... that a seed alone decides: a number comes before another
// when its key is smaller. The key is a keyed bijection of 64-bit numbers, so no two numbers
// share one and a key gives its number back; any set of numbers, however it is split, sorts
// by its keys into the one order, which is how a run in memory and one in bounded memory give
// the same order for one seed.
class SeededOrder
{
public:
    explicit SeededOrder(uint64_t seed);
    uint64_t key(uint64_t number) const;
    // The number whose key this is.
    uint64_t number(uint64_t key) const;

private:
    std::array<uint64_t, 3> m_rounds {};
};

// Puts the array in the order of its positions' keys under SeededOrder(seed): the entry at
// position i goes where key(i) ranks among the keys of 0 .. n-1.
void ShuffleBySeed(std::vector<int32_t> &array, uint64_t seed);
