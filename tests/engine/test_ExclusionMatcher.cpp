/*
 * Checks ExclusionMatcher, which tells whether a text contains one of a list of patterns. A table
 * fixes the answers for chosen awkward shapes, and a randomised test then compares the matcher
 * with plainSearch, a direct scan that shares no code with it. An empty pattern matches nothing in
 * both tests.
 */
#include "engine/ExclusionMatcher.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

// An empty pattern is skipped because find would report it at position 0 of every text.
bool plainSearch(const std::vector<std::string> &patterns, const std::string &text)
{
    for (const std::string &p : patterns)
        if (!p.empty() && text.find(p) != std::string::npos)
            return true;
    return false;
}

} // namespace

TEST(ExclusionMatcher, Cases)
{
    struct Case
    {
        std::vector<std::string> patterns;
        std::string text;
        bool found;
    };
    const Case cases[] = {
        {{}, "anything", false},
        {{""}, "anything", false},
        {{"he", "she", "his", "hers"}, "ushers", true},
        {{"abcd", "bc"}, "xabcx", true},  // found through a failure link mid-pattern
        {{"abcd", "bcx"}, "xabcx", true}, // the failure link carries the search on
        {{"abcd", "bcy"}, "xabcx", false},
        {{"aab"}, "aaab", true}, // a repeated prefix
        {{"\xC0\xFF", "\x80"}, std::string("\x01\xC0\xFF", 3), true},
        {{"word"}, "wor", false},
        {{"a", "a"}, "ba", true}, // repeated entries
    };
    for (const Case &c : cases)
        EXPECT_EQ(ExclusionMatcher(c.patterns).foundIn(c.text), c.found) << c.text;
}

// Small alphabets make overlaps, shared prefixes and suffixes common.
TEST(ExclusionMatcher, AgreesWithAPlainSearch)
{
    // The fixed seed repeats the same inputs on every run, so a reported round can be reproduced.
    std::mt19937 random(20261216);
    // Lengths run from 0 to maxLength inclusive, so empty patterns and empty texts turn up as
    // well.
    const auto randomText = [&](std::size_t maxLength) {
        std::string s(random() % (maxLength + 1), ' ');
        for (char &c : s)
            c = static_cast<char>("abc\xE0\xC0"[random() % 5]);
        return s;
    };
    for (int round = 0; round < 2000; ++round) {
        std::vector<std::string> patterns(random() % 8);
        for (std::string &p : patterns)
            p = randomText(4);
        const ExclusionMatcher matcher(patterns);
        for (int i = 0; i < 10; ++i) {
            const std::string text = randomText(12);
            ASSERT_EQ(matcher.foundIn(text), plainSearch(patterns, text))
                << "round " << round << ", text \"" << text << '"';
        }
    }
}
