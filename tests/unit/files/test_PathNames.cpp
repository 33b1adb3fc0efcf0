/*
 * Table tests for two helpers that work on text alone: the folder part of a path, and whether a
 * string is an unsigned decimal number.
 */
#include "files/PathNames.h"

#include <gtest/gtest.h>

namespace {

TEST(PathNames, FolderOfAPathAsWritten)
{
    // A trailing slash ends the folder part, so "dir/" gives "dir".
    const struct
    {
        const char *path;
        const char *folder;
    } cases[] = {
        {"keywords.txt", "."},
        {"/keywords.txt", "/"},
        {"/tmp/keywords.txt", "/tmp"},
        {"a/b/c", "a/b"},
        {"/proc/self/fd/1", "/proc/self/fd"},
        {"dir/", "dir"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FolderOf(c.path), c.folder) << c.path;
}

TEST(PathNames, AllDigitsIsAnUnsignedDecimalNumber)
{
    // The empty string is no number, and a non-ASCII digit does not count.
    const struct
    {
        const char *text;
        bool digits;
    } cases[] = {
        {"0", true},   {"1234567890", true}, {"", false},   {"-1", false},
        {"+1", false}, {"1a", false},        {" 1", false}, {"١", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(AllDigits(c.text), c.digits) << c.text;
}

} // namespace
