#include "CleanerTest.h"
#include "lorvandine/Version.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace fs = std::filesystem;

namespace {

TEST_F(CleanerTest, CleansBytesInAndBytesOut)
{
    struct Case
    {
        const char *name;
        std::vector<std::string> arguments;
        std::string input, output;
    };
    const Case cases[] = {
        {"duplicates, trimmed like the editor text",
         {"--duplicates"},
         "\r\n  \tBuy Car\nbuy car\r\nred car\r\n\r\n",
         "Buy Car\r\nred car\r\n"},
        {"limits from the command line",
         {"--min-max-words", "--min-word", "2"},
         "car\nred car\nbig red car",
         "red car\r\nbig red car\r\n"},
        {"max characters",
         {"--max-characters", "--max-chars=6"},
         "buy laptop\nbuy laptops",
         "buy laptop\r\n"},
        {"windows-1251 bytes untouched",
         {"--duplicates"},
         "\xC0\xC1\n\xE0\xE1\n\xFF",
         "\xC0\xC1\r\n\xFF\r\n"},
        {"empty input", {"--do-all"}, "", ""},
        {"NUL ends the keyword text", {"--duplicates"}, std::string("a\nb\0c\nd", 7), "a\r\nb\r\n"},
    };
    for (const Case &c : cases) {
        const Result r = run(c.arguments, c.input);
        EXPECT_EQ(r.status, 0) << c.name << ": " << r.err;
        EXPECT_EQ(r.out, c.output) << c.name;
        EXPECT_EQ(r.err, "") << c.name;
    }
}

TEST_F(CleanerTest, ReadsTheExclusionListAndWritesTheOutputFile)
{
    writeFile(path("in.txt"), "free stuff\nget FREEBIES\ncheap car\nfast car\nplain\n");
    writeFile(path("ex.txt"), "free\r\n\r\nCHEAP\n");
    const Result r = run(
        {"--excludes", "--exclude-list", path("ex.txt"), path("in.txt"), "-o", path("out.txt")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(readFile(path("out.txt")), "fast car\r\nplain\r\n");
}

TEST_F(CleanerTest, ShuffleIsRepeatableWithASeed)
{
    std::string input;
    for (int i = 0; i < 300; ++i)
        input += "keyword " + std::to_string(i) + "\n";
    const Result first = run({"--shuffle", "--seed", "7"}, input);
    const Result second = run({"--shuffle", "--seed", "7"}, input);
    EXPECT_EQ(first.status, 0);
    EXPECT_EQ(first.out, second.out);
    EXPECT_NE(first.out, run({"--shuffle", "--seed", "8"}, input).out);
}

TEST_F(CleanerTest, BadUsageGetsOneLineAndStatusTwo)
{
    writeFile(path("in.txt"), "a\n");
    fs::create_directories(path("folder"));
    struct Case
    {
        const char *name;
        std::vector<std::string> arguments;
        const char *message;
    };
    const Case cases[] = {
        {"unknown option", {"--duplicates", "--nope"}, "unknown option '--nope'"},
        {"missing value", {"--duplicates", "--max-word"}, "needs a value"},
        {"not a number", {"--duplicates", "--max-word", "x"}, "needs a whole number"},
        {"no operation", {}, "no operation given"},
        {"missing input", {"--duplicates", path("missing.txt")}, "cannot open"},
        {"input is a folder", {"--duplicates", path("folder")}, "cannot read"},
        {"missing exclusion list",
         {"--excludes", "--exclude-list", path("none"), path("in.txt")},
         "cannot open"},
        {"output is the input",
         {"--duplicates", path("in.txt"), "-o", path("in.txt")},
         "is the input file"},
    };
    for (const Case &c : cases) {
        const Result r = run(c.arguments);
        EXPECT_EQ(r.status, 2) << c.name;
        EXPECT_EQ(r.err.rfind("lorvandine-clean: ", 0), 0u) << c.name << ": " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << ": " << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.name;
        EXPECT_EQ(r.out, "") << c.name;
    }
    EXPECT_EQ(readFile(path("in.txt")), "a\n");
}

TEST_F(CleanerTest, AFailedWriteLeavesTheOldOutputFileAndNoTemporaryFile)
{
    std::string input;
    for (int i = 0; i < 20000; ++i)
        input += "a fairly long keyword number " + std::to_string(i) + "\n";
    writeFile(path("in.txt"), input);
    writeFile(path("out.txt"), "old content");
    // A 64 KiB file-size limit makes the write fail part-way.
    const Result r =
        run({"--duplicates", path("in.txt"), "-o", path("out.txt")}, {}, "ulimit -f 64; ");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cannot write"), std::string::npos) << r.err;
    EXPECT_EQ(readFile(path("out.txt")), "old content");
    for (const auto &entry : fs::directory_iterator(path("")))
        EXPECT_NE(entry.path().filename().string().rfind("out.txt.", 0), 0u)
            << "left behind: " << entry.path();
}

TEST_F(CleanerTest, TakesTheUsersSettingsFromTheConfigurationFileWithoutWritingIt)
{
    const std::string config = "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n"
                               "<Configuration>\r\n  <Common>\r\n    <ExcludeList>\r\n"
                               "      <Count>1</Count>\r\n      <Item0>free</Item0>\r\n"
                               "    </ExcludeList>\r\n    <MinWord>2</MinWord>\r\n"
                               "  </Common>\r\n</Configuration>\r\n";
    fs::create_directories(path("config/Lorvandine"));
    writeFile(path("config/Lorvandine/config.xml"), config);
    const std::string input = "free car\nred car\ncar\nbig red car";

    Result r = run({"--excludes", "--min-max-words"}, input);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "red car\r\nbig red car\r\n");

    // The command line overrides the file; the file stays as it was.
    writeFile(path("ex.txt"), "big\n");
    r = run({"--excludes", "--min-max-words", "--min-word", "0", "--exclude-list", path("ex.txt")},
            input);
    EXPECT_EQ(r.out, "free car\r\nred car\r\ncar\r\n");
    EXPECT_EQ(readFile(path("config/Lorvandine/config.xml")), config);

    // --config names another file; a damaged one gives a warning and the defaults.
    writeFile(path("damaged.xml"), "<Configuration><Common><MinWord>3</MinWord>");
    r = run({"--min-max-words", "--config", path("damaged.xml")}, input);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "free car\r\nred car\r\ncar\r\nbig red car\r\n");
    EXPECT_EQ(r.err.rfind("lorvandine-clean: warning: " + path("damaged.xml").string(), 0), 0u)
        << r.err;
    EXPECT_NE(r.err.find("line 1"), std::string::npos) << r.err;
    EXPECT_EQ(readFile(path("damaged.xml")), "<Configuration><Common><MinWord>3</MinWord>");

    r = run({"--duplicates", "--config", path("missing.xml")}, input);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("cannot open"), std::string::npos) << r.err;
}

TEST_F(CleanerTest, HelpAndVersion)
{
    const Result help = run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Usage: lorvandine-clean [OPTIONS] [INPUT]\n", 0), 0u);
    const Result version = run({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "lorvandine-clean " LORVANDINE_VERSION_TEXT "\n");
}

} // namespace
