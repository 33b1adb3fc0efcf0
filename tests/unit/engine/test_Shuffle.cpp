#include "engine/CleaningRun.h"
#include "engine/uCommon.h"

#include "tests/support/RunHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace {

TEST(ShuffleArray, ExchangesWithPositionsCountedFromTheStart)
{
    // Every pair of draws for n = 3: Random(3), then Random(2).
    std::map<std::vector<int32_t>, int> outcomes;
    for (int first = 0; first < 3; ++first) {
        for (int second = 0; second < 2; ++second) {
            std::vector<int32_t> draws = {first, second};
            std::vector<int32_t> ranges;
            std::size_t next = 0;
            std::vector<int32_t> array = {0, 1, 2};
            ShuffleArray(array, [&](int32_t range) {
                ranges.push_back(range);
                return draws[next++];
            });
            EXPECT_EQ(ranges, (std::vector<int32_t> {3, 2}));
            ++outcomes[array];
        }
    }
    const std::map<std::vector<int32_t>, int> expected = {
        {{1, 0, 2}, 2}, {{0, 1, 2}, 2}, {{1, 2, 0}, 1}, {{2, 1, 0}, 1}};
    EXPECT_EQ(outcomes, expected);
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
