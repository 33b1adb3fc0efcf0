/*
 * Checks that CountWords counts the runs of characters outside the delimiter set, so that repeated
 * delimiters make one gap and those at either end add nothing.
 */
#include "text/WordCount.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const std::string LineDelimiters = "\r\n";

TEST(CountWords, CountsRunsBetweenDelimiters)
{
    struct Case
    {
        const char *name;
        std::string text;
        std::string delimiters;
        int32_t expected;
    };
    // Only the given set separates: with line delimiters a line of three spaces is a run of its
    // own, while with " " the text "  a  bc d " has the three runs a, bc and d.
    const Case cases[] = {
        {"empty", "", LineDelimiters, 0},
        {"blank line between", "a\r\n\r\nb", LineDelimiters, 2},
        {"line of spaces counts", "a\r\n   \r\nb", LineDelimiters, 3},
        {"lone CR", "a\rb", LineDelimiters, 2},
        {"spaces are not delimiters", "one two\r\nthree", LineDelimiters, 2},
        {"only delimiters", "\r\n\n\r", LineDelimiters, 0},
        {"words by space", "  a  bc d ", " ", 3},
        {"high bytes", "\xFF\r\n\x80", LineDelimiters, 2},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CountWords(c.text, c.delimiters), c.expected) << c.name;
}

} // namespace
