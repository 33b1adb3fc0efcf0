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

// Puts the array in a uniformly random order in place: for i from 0 to n-2, exchanges A[i] with
// A[i + Random(n - i)], one of the entries not yet placed (itself included).
void ShuffleArray(std::vector<int32_t> &array);
// The same with the numbers drawn by random.
void ShuffleArray(std::vector<int32_t> &array, const RandomFunction &random);
