#include "engine/ExclusionMatcher.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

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

// Small alphabets make overlaps, shared prefixes and suffixes common, and few bytes that start
// an entry. Each set is searched as one table and as the tree alone, and once more through a byte
// map that folds a, b, c to A, B, C, which must find what a plain search in the mapped text finds.
TEST(ExclusionMatcher, AgreesWithAPlainSearch)
{
    std::mt19937 random(20261216);
    const auto randomText = [&](std::size_t maxLength) {
        std::string s(random() % (maxLength + 1), ' ');
        for (char &c : s)
            c = static_cast<char>("abcAB\xE0\xC0"[random() % 7]);
        return s;
    };
    ExclusionMatcher::ByteMap fold {};
    for (int b = 0; b < 256; ++b)
        fold[b] = static_cast<unsigned char>(b >= 'a' && b <= 'c' ? b - 'a' + 'A' : b);
    for (int round = 0; round < 2000; ++round) {
        std::vector<std::string> patterns(random() % 8);
        for (std::string &p : patterns)
            p = randomText(4);
        const ExclusionMatcher table(patterns);
        const ExclusionMatcher tree(patterns, nullptr, 0);
        const ExclusionMatcher foldedTable(patterns, &fold);
        const ExclusionMatcher foldedTree(patterns, &fold, 0);
        for (int i = 0; i < 10; ++i) {
            const std::string text = randomText(40); // past the sixteen-byte steps
            std::string folded = text;
            for (char &c : folded)
                c = static_cast<char>(fold[static_cast<unsigned char>(c)]);
            const bool plain = plainSearch(patterns, text);
            const bool plainFolded = plainSearch(patterns, folded);
            ASSERT_EQ(table.foundIn(text), plain)
                << "round " << round << ", text \"" << text << '"';
            ASSERT_EQ(tree.foundIn(text), plain) << "round " << round << ", text \"" << text << '"';
            ASSERT_EQ(foldedTable.foundIn(text), plainFolded)
                << "round " << round << ", text \"" << text << '"';
            ASSERT_EQ(foldedTree.foundIn(text), plainFolded)
                << "round " << round << ", text \"" << text << '"';
        }
    }
}
