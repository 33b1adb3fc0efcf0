#include "engine/uCommon.h"

#include <algorithm>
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

namespace {

uint32_t draw(std::mt19937 &engine, uint32_t bound)
{
    // Draws below (2^32 - bound) % bound would favour small results; they are drawn again.
    // That threshold is below bound, so it is worked out only for the rare draw below bound.
    auto r = static_cast<uint32_t>(engine());
    while (r < bound && r < (0u - bound) % bound)
        r = static_cast<uint32_t>(engine());
    return r % bound;
}

} // namespace

int32_t Random(int32_t range)
{
    return static_cast<int32_t>(draw(generator(), static_cast<uint32_t>(range)));
}

void ShuffleArray(std::vector<int32_t> &array)
{
    const auto n = static_cast<int32_t>(array.size());
    if (n <= 1)
        return;
    // The draws are made a few steps ahead, in the same order, so that the entry each one
    // exchanges with is on its way from memory by the time its turn comes. Each holds the
    // partner's position itself.
    std::mt19937 &engine = generator();
    constexpr int32_t Ahead = 16;
    int32_t ahead[Ahead];
    const int32_t steps = n - 1;
    int32_t drawn = 0;
    for (; drawn < std::min(Ahead, steps); ++drawn)
        ahead[drawn] = drawn + static_cast<int32_t>(draw(engine, static_cast<uint32_t>(n - drawn)));
    for (int32_t i = 0; i < steps; ++i) {
        const int32_t r = ahead[i % Ahead];
        if (drawn < steps) {
            const int32_t next =
                drawn + static_cast<int32_t>(draw(engine, static_cast<uint32_t>(n - drawn)));
            ahead[drawn % Ahead] = next;
            __builtin_prefetch(array.data() + next, 1);
            ++drawn;
        }
        std::swap(array[i], array[r]);
    }
}

void ShuffleArray(std::vector<int32_t> &array, const RandomFunction &random)
{
    const auto n = static_cast<int32_t>(array.size());
    if (n <= 1)
        return;
    for (int32_t i = 0; i <= n - 2; ++i)
        std::swap(array[i], array[i + random(n - i)]);
}
