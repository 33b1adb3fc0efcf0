#include "cli/CleanerCommandLine.h"

#include <gtest/gtest.h>

namespace {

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

    EXPECT_EQ(ParseCleanerArguments({"--do-all"}).Input, "-");
    EXPECT_EQ(ParseCleanerArguments({"--do-all", "--", "--odd-name"}).Input, "--odd-name");
    EXPECT_TRUE(ParseCleanerArguments({"--help"}).Help);
    EXPECT_TRUE(ParseCleanerArguments({"--version"}).Version);
}

TEST(ParseCleanerArguments, RejectsWhatItCannotTake)
{
    struct Case
    {
        const char *name;
        std::vector<std::string> arguments;
        const char *message;
    };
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
    };
    for (const Case &c : cases) {
        try {
            ParseCleanerArguments(c.arguments);
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const UsageError &e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
                << c.name << ": " << e.what();
        }
    }
}

} // namespace
