#include "engine/uCommon.h"

#include <chrono>
#include <random>
#include <utility>

namespace {

// The process-wide generator. Only one thread draws at a time: the worker during a run.
std::mt19937 &generator()
{
    static std::mt19937 engine;
    return engine;
}

} // namespace

void SeedRandom(uint32_t seed)
{
    generator().seed(seed);
}

void RandomizeFromClock()
{
    const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
    SeedRandom(static_cast<uint32_t>(ticks));
}

int32_t Random(int32_t range)
{
    const auto bound = static_cast<uint32_t>(range);
    // Draws below the threshold would favour small results; they are drawn again.
    const uint32_t threshold = (0u - bound) % bound;
    uint32_t r = 0;
    do {
        r = static_cast<uint32_t>(generator()());
    } while (r < threshold);
    return static_cast<int32_t>(r % bound);
}

void ShuffleArray(std::vector<int32_t> &array, const RandomFunction &random)
{
    const auto n = static_cast<int32_t>(array.size());
    if (n <= 1)
        return;
    for (int32_t i = 0; i <= n - 2; ++i) {
        const int32_t r = random(n - i);
        std::swap(array[i], array[r]);
    }
}
