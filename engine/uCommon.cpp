#include "engine/uCommon.h"

#include "text/HugeBuffer.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <memory>
#include <numeric>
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

uint64_t RandomSeed()
{
    std::mt19937 &engine = generator();
    const uint64_t high = engine();
    return high << 32 | engine();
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

namespace {

// The finalizer of MurmurHash3: every bit of the result depends on every bit of x, and each
// step can be undone.
constexpr uint64_t MixFirst = 0xff51afd7ed558ccdULL;
constexpr uint64_t MixSecond = 0xc4ceb9fe1a85ec53ULL;

// The number that multiplied by odd gives 1 modulo 2^64 (Newton's steps, each doubling the
// bits that are right).
constexpr uint64_t inverseOf(uint64_t odd)
{
    uint64_t inverse = odd;
    for (int i = 0; i < 5; ++i)
        inverse *= 2 - odd * inverse;
    return inverse;
}

static_assert(MixFirst * inverseOf(MixFirst) == 1 && MixSecond * inverseOf(MixSecond) == 1);

constexpr uint64_t mix(uint64_t x)
{
    x ^= x >> 33;
    x *= MixFirst;
    x ^= x >> 33;
    x *= MixSecond;
    return x ^ (x >> 33);
}

// A shift by 33 or more undoes itself.
constexpr uint64_t unmix(uint64_t x)
{
    x ^= x >> 33;
    x *= inverseOf(MixSecond);
    x ^= x >> 33;
    x *= inverseOf(MixFirst);
    return x ^ (x >> 33);
}

// SplitMix64's step: spreads a small seed into independent-looking round keys.
uint64_t splitMix(uint64_t &state)
{
    state += 0x9e3779b97f4a7c15ULL;
    return mix(state);
}

} // namespace

SeededOrder::SeededOrder(uint64_t seed)
{
    for (uint64_t &round : m_rounds)
        round = splitMix(seed);
}

uint64_t SeededOrder::key(uint64_t number) const
{
    for (const uint64_t round : m_rounds)
        number = mix(number ^ round);
    return number;
}

uint64_t SeededOrder::number(uint64_t key) const
{
    for (auto round = m_rounds.rbegin(); round != m_rounds.rend(); ++round)
        key = unmix(key) ^ *round;
    return key;
}

void ShuffleBySeed(std::vector<int32_t> &array, uint64_t seed)
{
    const std::size_t n = array.size();
    if (n <= 1)
        return;
    const SeededOrder order(seed);
    // The keys are scattered by their top bits into runs of a few hundred, each then sorted in
    // the cache. A key is worked out twice rather than held twice.
    const int bits = std::clamp(int(std::bit_width(n)) - 8, 0, 24);
    const auto runOf = [bits](uint64_t key) {
        return bits ? std::size_t(key >> (64 - bits)) : 0;
    };
    std::vector<std::size_t> ends((std::size_t(1) << bits) + 1);
    for (std::size_t i = 0; i < n; ++i)
        ++ends[runOf(order.key(i)) + 1];
    std::partial_sum(ends.begin(), ends.end(), ends.begin());
    // Left unfilled until the scatter, so that the advice comes before the pages do.
    const std::unique_ptr<uint64_t[]> keys(new uint64_t[n]);
    AdviseHugePages(keys.get(), n * sizeof(uint64_t));
    for (std::size_t i = 0; i < n; ++i) {
        const uint64_t key = order.key(i);
        keys[ends[runOf(key)]++] = key;
    }
    // Each run's end is now the next one's start.
    std::size_t from = 0;
    for (std::size_t run = 0; run + 1 < ends.size(); ++run) {
        std::sort(keys.get() + from, keys.get() + ends[run]);
        from = ends[run];
    }
    // The keys give way to the entries they order, each fetched a few steps ahead, then those
    // move into the array.
    constexpr std::size_t Ahead = 16;
    for (std::size_t i = 0; i < n; ++i) {
        if (i + Ahead < n)
            __builtin_prefetch(array.data() + order.number(keys[i + Ahead]));
        keys[i] = uint32_t(array[order.number(keys[i])]);
    }
    for (std::size_t i = 0; i < n; ++i)
        array[i] = int32_t(uint32_t(keys[i]));
}
