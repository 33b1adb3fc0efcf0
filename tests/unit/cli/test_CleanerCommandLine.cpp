/*
 * Tests ParseCleanerArguments, which turns a list of arguments into a CleanerCommandLine or throws
 * UsageError. Accepted input is compared field by field, memory sizes by a table that reaches the
 * limits of 64 bits, and rejected input by a fragment of the error message. Several tables pair
 * the largest accepted value with the smallest refused one, so the two sides belong together when
 * a limit changes.
 */
#include "cli/CleanerCommandLine.h"

#include "filerun/MemoryBudget.h"

#include <gtest/gtest.h>

namespace {

// Values are given both as a separate argument and after "=", and the seed is the largest 32-bit
// number.
TEST(ParseCleanerArguments, TakesOperationsSettingsAndTheInput)
{
    const CleanerCommandLine o =
        ParseCleanerArguments({"--excludes", "--shuffle", "--min-word", "2", "--max-word=0",
                               "--max-chars", "10", "--seed", "4294967295", "-o", "out.txt",
                               "--exclude-list", "ex.txt", "--progress", "in.txt"});
    EXPECT_EQ(o.Operations, pfExcludes | pfShuffle);
    EXPECT_EQ(o.MinWord, 2);
    EXPECT_EQ(o.MaxWord, 0);
    EXPECT_EQ(o.MaxChars, 10);
    EXPECT_EQ(o.Seed, 4294967295u);
    EXPECT_EQ(o.Output, "out.txt");
    EXPECT_EQ(o.ExcludeListFile, "ex.txt");
    EXPECT_TRUE(o.Progress);
    EXPECT_EQ(o.Input, "in.txt");

    // With no input named, "-" stands in for it. After "--" even a name that starts with dashes is
    // an input.
    EXPECT_EQ(ParseCleanerArguments({"--do-all"}).Input, "-");
    EXPECT_EQ(ParseCleanerArguments({"--do-all", "--", "--odd-name"}).Input, "--odd-name");
    EXPECT_TRUE(ParseCleanerArguments({"--help"}).Help);
    EXPECT_TRUE(ParseCleanerArguments({"--version"}).Version);
    // An option left out stays nullopt, so callers can tell "not given" from a given value.
    EXPECT_EQ(ParseCleanerArguments({"--do-all"}).MemoryLimit, std::nullopt);
    EXPECT_EQ(ParseCleanerArguments({"--do-all"}).TempDir, std::nullopt);
    EXPECT_EQ(ParseCleanerArguments({"--do-all", "--temp-dir", "/var/tmp"}).TempDir, "/var/tmp");
    EXPECT_EQ(ParseCleanerArguments({"--do-all", "--temp-dir=/scratch"}).TempDir, "/scratch");
}

TEST(ParseCleanerArguments, TakesMemorySizesAsSortDoes)
{
    struct Case
    {
        const char *value;
        uint64_t bytes;
    };
    // A bare number counts KiB, so "1" is 1024 bytes, and only the suffix b means bytes. The casts
    // matter where the result outgrows int, as 2 << 30 does. The last rows sit just under the
    // limit: 16777215T is (2^24 - 1) * 2^40, one TiB short of 2^64.
    const Case cases[] = {
        {"1", 1024},
        {"100b", 100},
        {"3k", 3 << 10},
        {"3K", 3 << 10},
        {"512m", uint64_t(512) << 20},
        {"512M", uint64_t(512) << 20},
        {"2g", uint64_t(2) << 30},
        {"2G", uint64_t(2) << 30},
        {"1T", uint64_t(1) << 40},
        {"16777215T", uint64_t(16777215) << 40},
        {"18014398509481983", uint64_t(18014398509481983) << 10},
        {"18446744073709551615b", UINT64_MAX},
    };
    for (const Case &c : cases) {
        // Both spellings must give the same size; the value is printed on failure, as the rows
        // have no names.
        EXPECT_EQ(ParseCleanerArguments({"--duplicates", "--memory", c.value}).MemoryLimit, c.bytes)
            << c.value;
        EXPECT_EQ(
            ParseCleanerArguments({"--duplicates", std::string("--memory=") + c.value}).MemoryLimit,
            c.bytes)
            << c.value;
    }
    // Kept out of the table because the result depends on the memory of the machine that runs the
    // test.
    EXPECT_EQ(ParseCleanerArguments({"--duplicates", "--memory", "50%"}).MemoryLimit,
              PhysicalMemory() / 2);
    EXPECT_EQ(ParseCleanerArguments({"--duplicates", "--memory", "100%"}).MemoryLimit,
              PhysicalMemory());
}

TEST(ParseCleanerArguments, RejectsWhatItCannotTake)
{
    struct Case
    {
        const char *name;
        std::vector<std::string> arguments;
        // Only a part of the message, searched for with find(), so the wording around it may
        // change freely.
        const char *message;
    };
    // The limits are one step past what is accepted: 18014398509481984 KiB and 16777216T are both
    // exactly 2^64 bytes, and 2147483648 is one more than a 32-bit int holds. In "stdin twice" no
    // input is named, so it defaults to "-" and collides with the exclude list read from "-".
    const Case cases[] = {
        {"no operation", {"in.txt"}, "no operation given"},
        {"unknown option", {"--duplicates", "--frobnicate"}, "unknown option '--frobnicate'"},
        {"missing value", {"--duplicates", "--min-word"}, "option '--min-word' needs a value"},
        {"not a number", {"--duplicates", "--max-chars", "ten"}, "needs a whole number"},
        {"trailing junk", {"--duplicates", "--max-chars", "10x"}, "needs a whole number"},
        {"out of range", {"--duplicates", "--min-word", "2147483648"}, "in range"},
        {"negative seed", {"--shuffle", "--seed", "-1"}, "needs a whole number"},
        {"negative fewest words", {"--min-max-words", "--min-word", "-1"}, "0 (no limit) or more"},
        {"negative most words", {"--min-max-words", "--max-word=-3"}, "0 (no limit) or more"},
        {"negative most characters",
         {"--max-characters", "--max-chars", "-1"},
         "or more, not '-1'"},
        {"value on a flag", {"--duplicates=yes"}, "takes no value"},
        {"two inputs", {"--duplicates", "a", "b"}, "only one input file"},
        {"stdin twice", {"--excludes", "--exclude-list", "-"}, "both the input"},
        {"memory without a size", {"--duplicates", "--memory"}, "'--memory' needs a value"},
        {"empty memory", {"--duplicates", "--memory="}, "'--memory' needs a size such as"},
        {"zero memory", {"--duplicates", "--memory", "0"}, "'--memory' needs a size above 0"},
        {"zero megabytes", {"--duplicates", "--memory", "0M"}, "needs a size above 0, not '0M'"},
        {"zero percent", {"--duplicates", "--memory", "0%"}, "needs a size above 0"},
        {"negative memory", {"--duplicates", "--memory", "-1G"}, "needs a size such as"},
        {"memory with a fraction", {"--duplicates", "--memory", "1.5G"}, "needs a size such as"},
        {"unknown suffix", {"--duplicates", "--memory", "2X"}, "not '2X'"},
        {"suffix alone", {"--duplicates", "--memory", "G"}, "needs a size such as"},
        {"two suffixes", {"--duplicates", "--memory", "2GB"}, "needs a size such as"},
        {"blank after the size", {"--duplicates", "--memory", "2G "}, "needs a size such as"},
        {"too many KiB", {"--duplicates", "--memory", "18014398509481984"}, "a size in range"},
        {"too many TiB", {"--duplicates", "--memory", "16777216T"}, "a size in range"},
        {"beyond 64 bits", {"--duplicates", "--memory", "18446744073709551616b"}, "in range"},
        {"empty temporary folder", {"--duplicates", "--temp-dir", ""}, "needs a folder name"},
    };
    for (const Case &c : cases) {
        try {
            ParseCleanerArguments(c.arguments);
            // Reached only if nothing was thrown. It records the failure without ending the test,
            // so the remaining cases still run.
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const UsageError &e) {
            // Only UsageError is caught; another exception type escapes the loop and fails the
            // test.
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
                << c.name << ": " << e.what();
        }
    }
}

} // namespace
