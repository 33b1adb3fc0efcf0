/*
 * Checks how a text is split into entries at its line breaks and how entries are joined back with
 * CR LF. The split is tested alone against a table; the join is tested on two literal results and
 * then by passing its output through the split.
 */
#include "text/EntryList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace std::string_literals;
using Entries = std::vector<std::string>;

TEST(SplitEntries, ReadsLinesByTheKeywordReadersRules)
{
    struct Case
    {
        const char *name;
        std::string text;
        Entries expected;
    };
    // A break ends an entry instead of separating two: the four breaks of "a\r\n\r\nb\r\n\r\n"
    // give four entries, the last one empty.
    const Case cases[] = {
        {"empty text, no entry", "", {}},
        {"no final break", "free", {"free"}},
        {"a final break adds no entry", "free\r\n", {"free"}},
        {"a lone break is one empty entry", "\r\n", {""}},
        {"blank lines inside and at the end are entries", "a\r\n\r\nb\r\n\r\n", {"a", "", "b", ""}},
        {"every kind of break", "a\rb\nc\n\rd\fe\r\nf", {"a", "b", "c", "d", "e", "f"}},
        {"NUL becomes ?", "a\0b"s, {"a?b"}},
        {"bytes above 127 kept", "\xE0\xE1 \xFF", {"\xE0\xE1 \xFF"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SplitEntries(c.text), c.expected) << c.name;
}

TEST(JoinEntries, EndsEveryEntryWithCrLfAndSplitsBack)
{
    // The lists {} and {""} must stay distinct through the round trip, as no text and one lone
    // break.
    const Entries lists[] = {
        {}, {""}, {"free"}, {"a", "", "b", ""}, {"\"cheap\" & 'fast'", "caf\xE9"}};
    EXPECT_EQ(JoinEntries({"a", "", "b"}), "a\r\n\r\nb\r\n");
    EXPECT_EQ(JoinEntries({}), "");
    for (const Entries &list : lists)
        EXPECT_EQ(SplitEntries(JoinEntries(list)), list);
}

} // namespace
