#pragma once

#include <cstdint>
#include <functional>
#include <vector>

// Seeds the process-wide generator; start-up does this once.
void SeedRandom(uint32_t seed);
// Seeds the process-wide generator from the low 32 bits of the steady clock.
void RandomizeFromClock();
// A uniformly distributed number r with 0 <= r < range (range >= 1), without modulo bias.
int32_t Random(int32_t range);

// Draws numbers for ShuffleArray; Random by default, injected by tests.
using RandomFunction = std::function<int32_t(int32_t range)>;

// Permutes the array in place: for i from 0 to n-2, exchange A[i] with A[Random(n - i)].
void ShuffleArray(std::vector<int32_t> &array);
// The same with the numbers drawn by random.
void ShuffleArray(std::vector<int32_t> &array, const RandomFunction &random);
