#include "engine/CleaningRun.h"
#include "engine/uCommon.h"

#include "tests/support/RunHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <numeric>
#include <random>
#include <set>

namespace {

// Fisher and Yates's walk: each of the 4 * 3 * 2 runs of draws gives an order of its own, so
// with uniform draws every order is equally likely.
TEST(ShuffleArray, EveryRunOfDrawsGivesADifferentOrder)
{
    std::set<std::vector<int32_t>> orders;
    for (int first = 0; first < 4; ++first) {
        for (int second = 0; second < 3; ++second) {
            for (int third = 0; third < 2; ++third) {
                const std::vector<int32_t> draws = {first, second, third};
                std::vector<int32_t> ranges;
                std::vector<int32_t> array = {0, 1, 2, 3};
                ShuffleArray(array, [&](int32_t range) {
                    ranges.push_back(range);
                    return draws[ranges.size() - 1];
                });
                EXPECT_EQ(ranges, (std::vector<int32_t> {4, 3, 2}));
                orders.insert(array);
            }
        }
    }
    EXPECT_EQ(orders.size(), 24u);
}

TEST(ShuffleArray, DrawsNothingForZeroOrOneEntry)
{
    int draws = 0;
    auto counting = [&](int32_t) {
        ++draws;
        return 0;
    };
    std::vector<int32_t> none, one = {5};
    ShuffleArray(none, counting);
    ShuffleArray(one, counting);
    EXPECT_EQ(draws, 0);
    EXPECT_EQ(one, std::vector<int32_t> {5});
}

// The default form draws ahead of its exchanges; it must give exactly the order of the plain
// walk over Random, for arrays shorter and longer than it draws ahead.
TEST(ShuffleArray, DefaultDrawsMatchAWalkOverRandom)
{
    for (const int32_t n : {0, 1, 2, 3, 16, 17, 18, 1000}) {
        std::vector<int32_t> plain(static_cast<std::size_t>(n));
        for (int32_t i = 0; i < n; ++i)
            plain[static_cast<std::size_t>(i)] = i;
        std::vector<int32_t> fast = plain;
        SeedRandom(7);
        ShuffleArray(plain, Random);
        const int32_t after = Random(1000000);
        SeedRandom(7);
        ShuffleArray(fast);
        EXPECT_EQ(fast, plain) << n;
        EXPECT_EQ(Random(1000000), after) << n; // no draw more or less
    }
}

// The two ways a run orders its keywords: with draws from the process-wide generator, and by
// the keys of a seed, one seed a trial. Fixed seeds make every trial the same each time.
struct Shuffler
{
    const char *name;
    void (*start)();
    void (*shuffle)(std::vector<int32_t> &array, uint32_t trial);
};

const Shuffler Shufflers[] = {
    {"drawn", [] { SeedRandom(20240601); },
     [](std::vector<int32_t> &array, uint32_t) {
         ShuffleArray(array);
     }},
    {"seeded", [] {},
     [](std::vector<int32_t> &array, uint32_t trial) {
         ShuffleBySeed(array, trial);
     }},
};

// Pearson's statistic of counts that should each be expected.
template<typename Counts>
double chiSquared(const Counts &counts, double expected)
{
    double sum = 0;
    for (const int64_t count : counts)
        sum += (double(count) - expected) * (double(count) - expected) / expected;
    return sum;
}

TEST(Shuffle, EveryOrderOfFourKeywordsIsEquallyLikely)
{
    // 10,000 of each of the 24 orders expected; with 23 degrees of freedom a uniform shuffle
    // goes past 90 once in a billion.
    constexpr uint32_t Trials = 240000;
    for (const Shuffler &shuffler : Shufflers) {
        shuffler.start();
        std::map<std::vector<int32_t>, int64_t> seen;
        for (uint32_t trial = 0; trial < Trials; ++trial) {
            std::vector<int32_t> array = {0, 1, 2, 3};
            shuffler.shuffle(array, trial);
            ++seen[array];
        }
        EXPECT_EQ(seen.size(), 24u) << shuffler.name;
        std::vector<int64_t> counts;
        for (const auto &[order, count] : seen)
            counts.push_back(count);
        EXPECT_LT(chiSquared(counts, Trials / 24.0), 90.0) << shuffler.name;
    }
}

TEST(Shuffle, EveryPositionOfAThousandKeywordsTakesFromAllOfTheListAlike)
{
    // For each position, the tenth of the list its keyword came from: 1,000 expected in each
    // tenth. With 9 degrees of freedom one position of a uniform shuffle goes past 76 once in
    // 10^12, so one of the thousand once in 10^9.
    constexpr int Keywords = 1000, Tenths = 10;
    constexpr uint32_t Trials = 10000;
    for (const Shuffler &shuffler : Shufflers) {
        shuffler.start();
        std::vector<std::array<int64_t, Tenths>> tally(Keywords);
        std::vector<int32_t> array(Keywords);
        for (uint32_t trial = 0; trial < Trials; ++trial) {
            std::iota(array.begin(), array.end(), 0);
            shuffler.shuffle(array, trial);
            for (int position = 0; position < Keywords; ++position)
                ++tally[position][array[position] * Tenths / Keywords];
        }
        double worst = 0;
        int worstAt = 0;
        for (int position = 0; position < Keywords; ++position) {
            const double statistic = chiSquared(tally[position], double(Trials) / Tenths);
            if (statistic > worst) {
                worst = statistic;
                worstAt = position;
            }
        }
        EXPECT_LT(worst, 76.0) << shuffler.name << ", position " << worstAt;
    }
}

TEST(SeededOrder, KeysGiveTheirNumbersBackAndDependOnTheSeed)
{
    const SeededOrder order(7), other(8);
    std::mt19937_64 random(1);
    for (int i = 0; i < 10000; ++i) {
        const uint64_t number = i < 100 ? uint64_t(i) : random();
        ASSERT_EQ(order.number(order.key(number)), number);
        ASSERT_NE(order.key(number), other.key(number));
    }
}

// The order of the keys is the order itself, whatever sizes decide how the keys are gathered.
TEST(SeededOrder, ShuffleBySeedSortsThePositionsByTheirKeys)
{
    for (const std::size_t n : {0, 1, 2, 255, 256, 257, 5000, 300000}) {
        const SeededOrder order(42);
        std::vector<int32_t> expected(n);
        std::iota(expected.begin(), expected.end(), 0);
        std::sort(expected.begin(), expected.end(), [&](int32_t a, int32_t b) {
            return order.key(uint64_t(a)) < order.key(uint64_t(b));
        });
        // Entries that are not their positions, to tell the two apart.
        std::vector<int32_t> array(n);
        for (std::size_t i = 0; i < n; ++i)
            array[i] = int32_t(i * 3 + 1);
        ShuffleBySeed(array, 42);
        for (std::size_t i = 0; i < n; ++i)
            ASSERT_EQ(array[i], expected[i] * 3 + 1) << n << ", position " << i;
    }
}

TEST(Random, StaysInRangeAndRepeatsForOneSeed)
{
    SeedRandom(42);
    std::vector<int32_t> first;
    for (int i = 0; i < 1000; ++i) {
        const int32_t r = Random(7);
        ASSERT_GE(r, 0);
        ASSERT_LT(r, 7);
        first.push_back(r);
    }
    SeedRandom(42);
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(Random(7), first[i]);
    EXPECT_EQ(Random(1), 0);
}

TEST(ShufflePass, PlacesEveryKeywordOnceAndReportsProgress)
{
    std::vector<std::string> storage;
    for (int i = 0; i < 250; ++i)
        storage.push_back(i % 10 == 0 ? std::string()
                                      : std::string("k").append(std::to_string(i % 30)));
    const KeywordText text(storage);
    SeedRandom(1);
    RunRecord run = RecordRun(text.lines, pfShuffle);
    const KeywordList out = run.kept;
    std::vector<std::string> sortedIn = storage, sortedOut = text.strings(out);
    std::sort(sortedIn.begin(), sortedIn.end());
    std::sort(sortedOut.begin(), sortedOut.end());
    EXPECT_EQ(sortedOut, sortedIn);
    EXPECT_NE(out, text.starts);
    EXPECT_EQ(
        run.texts(RunPass::Shuffling),
        (std::vector<std::string> {"Shuffle keywords: 100 of 250", "Shuffle keywords: 200 of 250",
                                   "Shuffle keywords: 250 of 250"}));

    const RunText empty("");
    run = RecordRun(empty.lines, pfShuffle);
    EXPECT_TRUE(run.kept.empty());
    EXPECT_EQ(run.of(RunPass::Shuffling),
              (std::vector<Report> {{RunPass::Shuffling, 0, 0, "Shuffle keywords: 0 of 0"}}));
}

} // namespace
