/*
 * Checks the rewriting of every line break to one line feed inside the text's own buffer, together
 * with the line start offsets it reports. A plain Oracle computes both results byte by byte. The
 * table cases compare the text with a literal and the starts with the Oracle, while the random
 * test takes both from it. The tested function returns the new length, so each string is resized
 * to it before the comparison.
 */
#include "text/ReadLinesInPlace.h"

#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace {

// The rules read one byte at a time: a break is CR LF, LF CR, CR, LF or FF; NUL becomes '?'.
std::string Oracle(const std::string &text, std::vector<uint64_t> &starts)
{
    std::string lines;
    // The first line starts at 0 even in an empty text, so there is one start more than there are
    // breaks: "a\r\nb" gives {0, 2}.
    starts = {0};
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            // Only two different bytes pair up, taken from the left: CR LF CR is one pair and a
            // lone CR, so two breaks.
            const char pair = c == '\r' ? '\n' : '\r';
            if (i + 1 < text.size() && text[i + 1] == pair)
                ++i;
        } else if (c != '\f') {
            lines += c == '\0' ? '?' : c;
            continue;
        }
        lines += '\n';
        // The offset counts bytes of the output, after the line feed, not of the input.
        starts.push_back(lines.size());
    }
    return lines;
}

struct Case
{
    const char *name;
    std::string text;
    std::string lines;
};

void PrintTo(const Case &c, std::ostream *os)
{
    *os << c.name;
}

class ReadLinesInPlaceTest : public testing::TestWithParam<Case>
{
};

TEST_P(ReadLinesInPlaceTest, TurnsEveryBreakIntoOneLineFeed)
{
    std::string text = GetParam().text;
    std::vector<uint64_t> starts;
    text.resize(ReadLinesInPlace(text.data(), text.size(), &starts));
    EXPECT_EQ(text, GetParam().lines);
    std::vector<uint64_t> expected;
    Oracle(GetParam().text, expected);
    EXPECT_EQ(starts, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Breaks, ReadLinesInPlaceTest,
    testing::Values(Case {"empty", "", ""}, Case {"CRLF", "a\r\nb", "a\nb"},
                    Case {"LFCR", "a\n\rb", "a\nb"}, Case {"CRLFLFCR", "a\r\n\n\rb", "a\n\nb"},
                    Case {"LFLF", "a\n\nb", "a\n\nb"}, Case {"CRCR", "a\r\rb", "a\n\nb"},
                    Case {"CRLFCR", "a\r\n\rb", "a\n\nb"}, Case {"FF", "a\f\fb", "a\n\nb"},
                    Case {"FFbetweenCRLF", "a\r\f\nb", "a\n\n\nb"},
                    Case {"trailingCR", "a\r", "a\n"}, Case {"leadingLF", "\nb", "\nb"},
                    Case {"NUL", std::string("a\0b\r\0", 5), "a?b\n?"}),
    [](const testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

// Random texts of breaks, NULs and letters, long enough for any word-at-a-time path, against
// the byte-at-a-time oracle.
TEST(ReadLinesInPlace, AgreesWithTheOracleOnRandomTexts)
{
    std::mt19937 random(5);
    const char alphabet[] = {'\r', '\n', '\f', '\0', 'a', 'b', ' ', '\xE0'};
    for (int round = 0; round < 300; ++round) {
        std::string text(random() % 200, 'x');
        // The braces add no terminating NUL, so sizeof is 8 and half of the picks are breaks or
        // NULs.
        for (char &c : text)
            c = alphabet[random() % sizeof alphabet];
        std::vector<uint64_t> expectedStarts;
        const std::string expected = Oracle(text, expectedStarts);
        std::vector<uint64_t> starts;
        std::string lines = text;
        lines.resize(ReadLinesInPlace(lines.data(), lines.size(), &starts));
        ASSERT_EQ(lines, expected) << "round " << round;
        ASSERT_EQ(starts, expectedStarts) << "round " << round;
    }
}

} // namespace
