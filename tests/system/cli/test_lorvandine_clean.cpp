/*
 * Runs the cleaner program as a separate process and checks its exit status, its two output
 * streams and the files it leaves on disk. Many tests hold a table of rows that a loop passes one
 * by one through run(), which takes the arguments, the bytes for standard input and an optional
 * shell prefix. Success is status 0, a result that cannot be written gives 1, and wrong usage or
 * unreadable input gives 2. Where a test must close streams, share standard output or send a
 * signal, it builds its own shell command or spawns the process itself. Files are made under
 * path(), so rows of one test share a folder and clean up or choose separate names where they
 * would collide.
 */
#include "files/RewriteBackup.h"
#include "lorvandine/Version.h"
#include "tests/support/CleanerTest.h"

#include "tests/support/ReplacementTargets.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include <csignal>
#include <fcntl.h>
#include <functional>
#include <thread>

namespace fs = std::filesystem;
using namespace replacement;

namespace {

// Follows keywords from standard input to standard output. Whatever line breaks come in, the
// expected result has CR LF after each kept keyword, the last one included, even when the input
// ends without a break.
TEST_F(CleanerTest, CleansBytesInAndBytesOut)
{
    struct Case
    {
        const char *name;
        std::vector<std::string> arguments;
        std::string input, output;
    };
    // The character limit counts the letters of a word and not of the keyword: with 6, "buy
    // laptop" stays although it has 10 characters, and "buy laptops" goes because "laptops" has 7.
    // With a minimum of 2 words, "car" goes and "red car" just passes.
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
        {"/dev/null as input and exclusion list gives nothing twice",
         {"--excludes", "--exclude-list", "/dev/null", "/dev/null"},
         "a\n",
         ""},
    };
    // Standard error must be empty as well, so a row also fails if the cleaner prints a warning
    // and still succeeds.
    for (const Case &c : cases) {
        const Result r = run(c.arguments, c.input);
        EXPECT_EQ(r.status, 0) << c.name << ": " << r.err;
        EXPECT_EQ(r.out, c.output) << c.name;
        EXPECT_EQ(r.err, "") << c.name;
    }
}

// The UTF-16 bytes of a text given as UTF-8, with the byte-order mark first.
std::string utf16(const std::string &utf8, bool bigEndian = false)
{
    // Neither mark holds a zero byte, so building the string from a literal keeps both of its
    // bytes.
    std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (std::size_t i = 0; i < utf8.size();) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        char16_t u = c;
        // The test for three-byte characters has to come first, as their lead bytes also pass the
        // test for 0xC0. The text must be complete, valid UTF-8 without four-byte characters:
        // following bytes are read unchecked, and one char16_t is written per character, with no
        // surrogate pairs.
        if (c >= 0xE0) {
            u = char16_t(((c & 0x0F) << 12) | ((utf8[i + 1] & 0x3F) << 6) | (utf8[i + 2] & 0x3F));
            i += 3;
        } else if (c >= 0xC0) {
            // "Ж" is the bytes D0 96: 0x10 shifted by 6 gives 0x400, and 0x16 from the second byte
            // makes U+0416. The masks also remove the sign bits that a negative char brings along
            // when it is widened to int.
            u = char16_t(((c & 0x1F) << 6) | (utf8[i + 1] & 0x3F));
            i += 2;
        } else {
            ++i;
        }
        const char low = static_cast<char>(u & 0xFF);
        const char high = static_cast<char>(u >> 8);
        // The braces choose the constructor that takes a list of characters, so both bytes are
        // kept even when one is zero. "a" gives 61 00 in little-endian order and 00 61 in
        // big-endian order.
        out += bigEndian ? std::string {high, low} : std::string {low, high};
    }
    return out;
}

// The result is written in the encoding the input was read in, and UTF-16 output starts with a
// mark even if the input had none. Text that cannot be read gives status 2, no output, and one
// message naming the line.
TEST_F(CleanerTest, ReadsAndWritesTheChosenEncoding)
{
    // If the mark stayed attached to this single entry, the entry would match no keyword, and the
    // two lines that contain the word would survive.
    writeFile(path("ex.txt"), "\xEF\xBB\xBF\xD0\x9C\xD0\x98\xD0\xA0\n"); // BOM, "МИР"
    const std::string ex = path("ex.txt").string();
    struct Case
    {
        const char *name;
        std::vector<std::string> arguments;
        std::string input;
        int status;
        std::string output;
        std::vector<std::string> errorParts; // each in the one line on stderr; none: no line
    };
    const std::string u8 = "--encoding=utf-8";
    const Case cases[] = {
        {"utf-8: Cyrillic case variants are duplicates",
         {"--duplicates", u8},
         "Привет\nпривет\nПРИВЕТ мир\nЁлка\nёЛКА",
         0,
         "Привет\r\nПРИВЕТ мир\r\nЁлка\r\n",
         {}},
        {"utf-8: a Cyrillic letter is one character",
         {"--max-characters", "--max-chars", "6", u8},
         "привет\nприветы",
         0,
         "привет\r\n",
         {}},
        {"utf-8: exclusions match case variants, and the list's BOM is dropped",
         {"--excludes", "--exclude-list", ex, u8},
         "мир во всём\nдом\nМирный",
         0,
         "дом\r\n",
         {}},
        {"utf-8: a BOM is dropped",
         {"--duplicates", u8},
         "\xEF\xBB\xBF"
         "a\nA",
         0,
         "a\r\n",
         {}},
        {"utf-8: a character outside the code page",
         {"--duplicates", u8},
         "ok\nзвезда ★\n",
         2,
         "",
         {"standard input, line 2", "\"★\"", "U+2605", "Windows-1251"}},
        {"utf-8: outside the basic plane",
         {"--duplicates", u8},
         "a\r\nb\r\n\xF0\x9F\x98\x80",
         2,
         "",
         {"line 3", "U+1F600"}},
        {"utf-8: invalid bytes",
         {"--duplicates", u8},
         "a\rb\xFF\n",
         2,
         "",
         {"line 2", "invalid UTF-8", "0xFF"}},
        {"utf-8: a truncated sequence",
         {"--duplicates", u8},
         "a\n\xD0",
         2,
         "",
         {"line 2", "invalid UTF-8"}},
        {"utf-16 by its BOM when no encoding is given",
         {"--duplicates"},
         utf16("Да\r\nда\r\nнет"),
         0,
         utf16("Да\r\nнет\r\n"),
         {}},
        {"an encoding given is kept whatever the start looks like: cp1251",
         {"--duplicates", "--encoding", "cp1251"},
         "\xFE\xFF\xE0\xE1\n\xDE\xDF\xC0\xC1",
         0,
         "\xFE\xFF\xE0\xE1\r\n",
         {}},
        {"an encoding given is kept whatever the start looks like: utf-8",
         {"--duplicates", u8},
         utf16("a"),
         2,
         "",
         {"line 1", "invalid UTF-8", "0xFF"}},
        {"a fault in text taken as UTF-16 for its mark says so",
         {"--duplicates"},
         "\xFE\xFF\xE0\xE1\n",
         2,
         "",
         {"read as UTF-16 for the byte-order mark", "U+E0E1"}},
        {"utf-16 big-endian", {"--duplicates"}, utf16("Ж\nж", true), 0, utf16("Ж\r\n", true), {}},
        {"utf-16 without a BOM is little-endian",
         {"--duplicates", "--encoding", "utf-16"},
         utf16("b\nB").substr(2),
         0,
         utf16("b\r\n"),
         {}},
        {"utf-16: an odd number of bytes",
         {"--duplicates"},
         utf16("ab") + "x",
         2,
         "",
         {"line 1", "invalid UTF-16"}},
        {"the default reads Windows-1251 and hints at utf-8",
         {"--duplicates"},
         "Привет\nпривет",
         0,
         "Привет\r\nпривет\r\n",
         {"warning: standard input looks like UTF-8", "--encoding utf-8"}},
        {"no hint when cp1251 is asked for",
         {"--duplicates", "--encoding", "cp1251"},
         "Привет",
         0,
         "Привет\r\n",
         {}},
        {"no hint for Windows-1251 text",
         {"--duplicates"},
         "\xCF\xF0\xE8\n\xEF\xF0\xE8",
         0,
         "\xCF\xF0\xE8\r\n",
         {}},
        {"a NUL byte", {"--duplicates"}, std::string("a\nb\0c\nd", 7), 2, "", {"line 2", "NUL"}},
        {"a NUL in utf-8",
         {"--duplicates", u8},
         std::string("a\r\n\0", 4),
         2,
         "",
         {"line 2", "NUL"}},
        {"a NUL in utf-16",
         {"--duplicates"},
         utf16("a\nb") + std::string(2, '\0'),
         2,
         "",
         {"line 2", "NUL"}},
    };
    for (const Case &c : cases) {
        const Result r = run(c.arguments, c.input);
        EXPECT_EQ(r.status, c.status) << c.name << ": " << r.err;
        EXPECT_EQ(r.out, c.output) << c.name;
        // A row without expected parts demands silence, so an unwanted encoding hint fails it. The
        // other rows go on to the checks below, including the row that has status 0 and a warning.
        if (c.errorParts.empty()) {
            EXPECT_EQ(r.err, "") << c.name;
            continue;
        }
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.name << ": " << r.err;
        for (const std::string &part : c.errorParts)
            EXPECT_NE(r.err.find(part), std::string::npos) << c.name << ": " << r.err;
    }

    // A file that cannot be read leaves no output file behind.
    writeFile(path("in.txt"), "ok\n\xFF\n");
    // The first line is valid and the fault comes in the second, so the cleaner has already
    // accepted some text when it fails. The message must name the file here, where the rows above
    // expect "standard input".
    const Result r = run({"--duplicates", u8, path("in.txt"), "-o", path("out.txt")});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(path("in.txt").string() + ", line 2"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(path("out.txt")));
}

// An exclusion matches anywhere in a keyword and ignores case: "free" removes both "free stuff"
// and "get FREEBIES". The blank line in the list must not count as an entry, since an empty text
// is contained in each keyword and would remove them all.
TEST_F(CleanerTest, ReadsTheExclusionListAndWritesTheOutputFile)
{
    writeFile(path("in.txt"), "free stuff\nget FREEBIES\ncheap car\nfast car\nplain\n");
    writeFile(path("ex.txt"), "free\r\n\r\nCHEAP\n");
    const Result r = run(
        {"--excludes", "--exclude-list", path("ex.txt"), path("in.txt"), "-o", path("out.txt")});
    EXPECT_EQ(r.status, 0) << r.err;
    // With an output file named, nothing may appear on standard output as well.
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(readFile(path("out.txt")), "fast car\r\nplain\r\n");
}

TEST_F(CleanerTest, ShuffleIsRepeatableWithASeed)
{
    // With 300 different keywords, two seeds giving the same order by chance is practically
    // impossible. With two or three keywords the last check could fail for a correct shuffle.
    std::string input;
    for (int i = 0; i < 300; ++i)
        input += "keyword " + std::to_string(i) + "\n";
    const Result first = run({"--shuffle", "--seed", "7"}, input);
    const Result second = run({"--shuffle", "--seed", "7"}, input);
    EXPECT_EQ(first.status, 0);
    EXPECT_EQ(first.out, second.out);
    EXPECT_NE(first.out, run({"--shuffle", "--seed", "8"}, input).out);
}

// Wrong options, files that cannot be opened and files used in two roles are refused with status
// 2. The rows share one set of files, and their contents are compared after the loop to show that
// a refused run changed nothing.
TEST_F(CleanerTest, BadUsageGetsOneLineAndStatusTwo)
{
    writeFile(path("in.txt"), "a\n");
    writeFile(path("ex.txt"), "b\n");
    const std::string config = "<Configuration></Configuration>";
    writeFile(path("conf.xml"), config);
    fs::create_directories(path("folder"));
    struct Case
    {
        const char *name;
        std::vector<std::string> arguments;
        const char *message;
    };
    // The row with path("stdin") relies on run() feeding standard input from the file of that
    // name, so the list and the standard input are one file under two names. Rows that need no
    // keywords run with empty input, because the refusal is expected whatever the input holds.
    const Case cases[] = {
        {"unknown option", {"--duplicates", "--nope"}, "unknown option '--nope'"},
        {"missing value", {"--duplicates", "--max-word"}, "needs a value"},
        {"not a number", {"--duplicates", "--max-word", "x"}, "needs a whole number"},
        {"no operation", {}, "no operation given"},
        {"unknown encoding",
         {"--duplicates", "--encoding", "latin1"},
         "takes cp1251, utf-8 or utf-16"},
        {"missing input", {"--duplicates", path("missing.txt")}, "cannot open"},
        {"input is a folder", {"--duplicates", path("folder")}, "cannot read"},
        {"missing exclusion list",
         {"--excludes", "--exclude-list", path("none"), path("in.txt")},
         "cannot open"},
        {"output is the input",
         {"--duplicates", path("in.txt"), "-o", path("in.txt")},
         "is the input file"},
        {"negative limit", {"--min-max-words", "--max-word", "-2"}, "0 (no limit) or more"},
        // Standard input gives the keywords; under another name it would read as empty.
        {"exclusion list is standard input",
         {"--excludes", "--exclude-list", "/dev/stdin"},
         "the exclusion list '/dev/stdin' is standard input"},
        {"exclusion list is the file standard input reads",
         {"--excludes", "--exclude-list", path("stdin")},
         "is standard input, which already gives the keywords"},
        {"configuration is standard input",
         {"--duplicates", "--config", "/proc/self/fd/0"},
         "the configuration file '/proc/self/fd/0' is standard input"},
        {"input is standard input, which gives the exclusion list",
         {"--excludes", "--exclude-list", "-", "/dev/stdin"},
         "which already gives the exclusion list"},
        // Neither is "-": the names are compared by the file they open.
        {"input and exclusion list are standard input by two names",
         {"--excludes", "--exclude-list", "/dev/stdin", "/proc/self/fd/0", "-o", path("out.txt")},
         "the exclusion list '/dev/stdin' and the input file '/proc/self/fd/0' are the same "
         "file, standard input,"},
        {"exclusion list and configuration are standard input",
         {"--excludes", "--exclude-list", "/dev/stdin", "--config", "/dev/fd/0", path("in.txt")},
         "the configuration file '/dev/fd/0' and the exclusion list '/dev/stdin' are the same "
         "file, standard input,"},
        {"input and exclusion list are one file",
         {"--excludes", "--exclude-list", path("in.txt"), path("in.txt")},
         "are the same file, which would be read twice"},
        {"output is the exclusion list",
         {"--excludes", "--exclude-list", path("ex.txt"), path("in.txt"), "-o", path("ex.txt")},
         "is the exclusion list; write the result to another file"},
        {"output is the configuration file",
         {"--duplicates", "--config", path("conf.xml"), path("in.txt"), "-o", path("conf.xml")},
         "is the configuration file; write the result to another file"},
    };
    for (const Case &c : cases) {
        const Result r = run(c.arguments);
        EXPECT_EQ(r.status, 2) << c.name;
        // rfind() with position 0 can match just at the start of the text, so this checks that the
        // message begins with the program's name.
        EXPECT_EQ(r.err.rfind("lorvandine-clean: ", 0), 0u) << c.name << ": " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << ": " << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.name;
        EXPECT_EQ(r.out, "") << c.name;
    }
    // Rows above name each of these three files as the output of a run. A cleaner that opened its
    // output before comparing the files would have emptied one of them.
    EXPECT_EQ(readFile(path("in.txt")), "a\n");
    EXPECT_EQ(readFile(path("ex.txt")), "b\n");
    EXPECT_EQ(readFile(path("conf.xml")), config);
    // One refused row names this file as its output, with standard input used twice, and it must
    // not have been created.
    EXPECT_FALSE(fs::exists(path("out.txt")));
}

TEST_F(CleanerTest, AFailedWriteLeavesTheOldOutputFileAndNoTemporaryFile)
{
    // The lines differ, so --duplicates removes none and the result stays near 690,000 bytes, far
    // above the limit set below. Equal lines would shrink to one, and the write would succeed.
    std::string input;
    for (int i = 0; i < 20000; ++i)
        input += "a fairly long keyword number " + std::to_string(i) + "\n";
    writeFile(path("in.txt"), input);
    // Replaced through a temporary file, or (with a second name) rewritten in place.
    for (const bool linked : {false, true}) {
        // A file with a second name cannot be replaced by renaming a new file over it, because the
        // other name would keep the old content. The two passes therefore go through different
        // ways of writing, and both must end with the old bytes.
        SCOPED_TRACE(linked ? "in place" : "replaced");
        fs::remove(path("other.txt"));
        writeFile(path("out.txt"), "old content");
        if (linked)
            fs::create_hard_link(path("out.txt"), path("other.txt"));
        // A 64 KiB file-size limit makes the write fail part-way.
        const Result r =
            run({"--duplicates", path("in.txt"), "-o", path("out.txt")}, {}, "ulimit -f 64; ");
        // Status 1 tells a failed write apart from wrong usage or unreadable input, which give 2.
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("cannot write"), std::string::npos) << r.err;
        // In the pass with two names the file itself is being overwritten when the limit strikes,
        // so the old bytes have to be put back for this to hold.
        EXPECT_EQ(readFile(path("out.txt")), "old content");
        for (const auto &entry : fs::directory_iterator(path("")))
            EXPECT_EQ(entry.path().filename().string().find(".lorvandine-"), std::string::npos)
                << "left behind: " << entry.path();
    }
}

TEST_F(CleanerTest, TakesTheUsersSettingsFromTheConfigurationFileWithoutWritingIt)
{
    // The text has CR LF breaks, its own indentation and just two of the settings. Loading and
    // saving it again would most likely change some byte, which the comparison further down would
    // show.
    const std::string config = "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n"
                               "<Configuration>\r\n  <Common>\r\n    <ExcludeList>\r\n"
                               "      <Count>1</Count>\r\n      <Item0>free</Item0>\r\n"
                               "    </ExcludeList>\r\n    <MinWord>2</MinWord>\r\n"
                               "  </Common>\r\n</Configuration>\r\n";
    // This is where the cleaner finds its settings when no --config is given, as the first two
    // runs below depend on it.
    fs::create_directories(path("config/Lorvandine"));
    writeFile(path("config/Lorvandine/config.xml"), config);
    const std::string input = "free car\nred car\ncar\nbig red car";

    // The file's list removes "free car" and its minimum of 2 words removes "car", so both
    // settings must have been read.
    Result r = run({"--excludes", "--min-max-words"}, input);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "red car\r\nbig red car\r\n");

    // The command line overrides the file; the file stays as it was.
    writeFile(path("ex.txt"), "big\n");
    // An exclusion list on the command line replaces the file's list and does not add to it: "free
    // car" comes back and "big red car" goes. A minimum of 0 lifts the file's limit of 2, so "car"
    // returns too.
    r = run({"--excludes", "--min-max-words", "--min-word", "0", "--exclude-list", path("ex.txt")},
            input);
    EXPECT_EQ(r.out, "free car\r\nred car\r\ncar\r\n");
    EXPECT_EQ(readFile(path("config/Lorvandine/config.xml")), config);

    // --config names another file; a damaged one gives a warning and the defaults.
    writeFile(path("damaged.xml"), "<Configuration><Common><MinWord>3</MinWord>");
    // The minimum of 3 stands before the point where the file breaks off, and it must still not be
    // used. With it, "big red car" alone would be left.
    r = run({"--min-max-words", "--config", path("damaged.xml")}, input);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "free car\r\nred car\r\ncar\r\nbig red car\r\n");
    EXPECT_EQ(r.err.rfind("lorvandine-clean: warning: " + path("damaged.xml").string(), 0), 0u)
        << r.err;
    EXPECT_NE(r.err.find("line 1"), std::string::npos) << r.err;
    EXPECT_EQ(readFile(path("damaged.xml")), "<Configuration><Common><MinWord>3</MinWord>");

    // A file named with --config that does not exist stops the run with status 2, while a damaged
    // one gives a warning and the run goes on.
    r = run({"--duplicates", "--config", path("missing.xml")}, input);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("cannot open"), std::string::npos) << r.err;
}

TEST_F(CleanerTest, ProgressOnAFileIsRateLimitedAndEndsWithTheTotal)
{
    std::string input;
    // The remainder makes the last 100,000 lines repeat the first ones, so 300,000 keywords go in
    // and 200,000 come out. The passes after the removal must therefore report the smaller total.
    for (int i = 0; i < 300000; ++i)
        input += "keyword " + std::to_string(i % 200000) + "\n";
    // The time covers the whole process with its start, so the number of lines allowed grows on a
    // slow machine and the check does not depend on speed. A run of 1000 ms may print 14 lines.
    const auto started = std::chrono::steady_clock::now();
    const Result r = run({"--duplicates", "--shuffle", "--seed", "3", "--progress"}, input);
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - started)
                             .count();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 200000);
    // Standard error is a file here: at most one line per 100 ms, and the last figure of each
    // of the four passes once. Reading counts the bytes of the text, the others keywords.
    const auto lines = std::count(r.err.begin(), r.err.end(), '\n');
    EXPECT_LE(lines, 4 + elapsed / 100) << r.err;
    // The final break is trimmed; each of the other 299,999 counts as CR LF.
    const std::string size = std::to_string(input.size() - 1 + 299999);
    // The line break in the searched text makes sure that the figure ends there and is not the
    // beginning of a longer number.
    EXPECT_NE(r.err.find("Preparing list: " + size + " of " + size + "\n"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("Processed keywords: 200000 of 200000\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Shuffle keywords: 200000 of 200000\n"), std::string::npos) << r.err;
    // The first and the last pass use the same label, so the last is recognised by its place at
    // the end and by its total in keywords, not bytes.
    EXPECT_TRUE(r.err.ends_with("Preparing list: 200000 of 200000\n")) << r.err;
}

TEST_F(CleanerTest, HelpAndVersion)
{
    const Result help = run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Usage: lorvandine-clean [OPTIONS] [INPUT]\n", 0), 0u);
    const Result version = run({"--version"});
    EXPECT_EQ(version.status, 0);
    // The version macro is joined with the literals beside it, so it has to be a string literal
    // itself.
    EXPECT_EQ(version.out, "lorvandine-clean " LORVANDINE_VERSION_TEXT "\n");

    // Standard output that cannot be written is a failure, not a silent success.
    for (const char *option : {"--help", "--version"}) {
        // Opening /dev/full succeeds and writing to it fails for lack of space. The error can
        // therefore show up as late as the flush of buffered output, and the cleaner has to check
        // that before it chooses its exit status.
        const std::string command = quote(LORVANDINE_CLEAN) + " " + option + " > /dev/full 2> " +
            quote(path("stderr").string());
        // std::system() returns a wait status, not the exit code, so it has to be taken apart
        // before the comparison with 1.
        const int raw = std::system(command.c_str());
        EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 1) << option;
        EXPECT_NE(readFile(path("stderr")).find("No space left on device"), std::string::npos)
            << option << ": " << readFile(path("stderr"));
    }
}

TEST_F(CleanerTest, DashOutputIsStandardOutput)
{
    const Result r = run({"--duplicates", "-o", "-"}, "b\na\nb\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "b\r\na\r\n");
    // A cleaner that took the dash for a file name would have created a file called "-" in its
    // working folder.
    EXPECT_FALSE(fs::exists("-"));
}

// A file given with --config is opened under exactly that name, may be standard input, and may be
// faulty in part. How much of a faulty file is used depends on whether the Common section was
// closed before the fault.
TEST_F(CleanerTest, ConfigFileIsReadExactlyAsNamed)
{
    // The closing tag of the root is left off so that the same beginning can be completed properly
    // or followed by a fault.
    const std::string minWord2 = "<Configuration><Common><MinWord>2</MinWord></Common>";
    writeFile(path("myconf"), minWord2 + "</Configuration>");
    // This is a decoy beside "myconf". If the cleaner added an extension to the name, the minimum
    // would be 3 and "red car" would be missing from the result.
    writeFile(path("myconf.xml"),
              "<Configuration><Common><MinWord>3</MinWord></Common>"
              "</Configuration>");
    // Here the fault follows the closed Common section, so the minimum of 2 holds and "car" is
    // removed. In the next file the fault lies inside the section, the minimum is given up
    // although it was read before the fault, and the three keywords stay.
    writeFile(path("after.xml"), minWord2 + "<Broken></Configuration>");
    writeFile(path("inside.xml"),
              "<Configuration><Common><MinWord>2</MinWord><Broken></Common></Configuration>");
    writeFile(path("in.txt"), "car\nred car\nbig red car");
    fs::create_directories(path("folder"));
    struct Case
    {
        const char *name;
        std::vector<std::string> arguments;
        std::string input;
        int status;
        std::string out;
        std::string err; // part of standard error; empty: nothing there
    };
    const Case cases[] = {
        {"a name without extension",
         {"--min-max-words", "--config", path("myconf"), path("in.txt")},
         "",
         0,
         "red car\r\nbig red car\r\n",
         ""},
        {"standard input as the file",
         {"--min-max-words", "--config", "/dev/stdin", path("in.txt")},
         "<Configuration><Common><MinWord>3</MinWord></Common></Configuration>",
         0,
         "big red car\r\n",
         ""},
        {"a fault after the options keeps them, with a warning",
         {"--min-max-words", "--config", path("after.xml"), path("in.txt")},
         "",
         0,
         "red car\r\nbig red car\r\n",
         "lorvandine-clean: warning: " + path("after.xml").string()},
        {"a fault inside Common leaves every setting at its default, and says so",
         {"--min-max-words", "--config", path("inside.xml"), path("in.txt")},
         "",
         0,
         "car\r\nred car\r\nbig red car\r\n",
         "; all four settings (exclusion list, fewest and most words, most characters) are at "
         "their defaults\n"},
        {"a folder",
         {"--duplicates", "--config", path("folder"), path("in.txt")},
         "",
         2,
         "",
         path("folder").string() + ": cannot read the file: Is a directory"},
        {"a missing file",
         {"--duplicates", "--config", path("nothing"), path("in.txt")},
         "",
         2,
         "",
         path("nothing").string()},
    };
    for (const Case &c : cases) {
        const Result r = run(c.arguments, c.input);
        EXPECT_EQ(r.status, c.status) << c.name << ": " << r.err;
        EXPECT_EQ(r.out, c.out) << c.name;
        // For rows that expect a message just a part of it is compared, so an empty expectation
        // needs its own branch: an empty text is found in everything and would check nothing.
        if (c.err.empty()) {
            EXPECT_EQ(r.err, "") << c.name;
        } else {
            EXPECT_NE(r.err.find(c.err), std::string::npos) << c.name << ": " << r.err;
        }
    }
}

// The prefix that runs the cleaner as the user nobody when the tests run as root, so that
// permissions apply; empty when they need not or cannot be dropped.
std::string unprivileged()
{
    // The empty result has two meanings: the tests do not run as root, or setpriv is missing. The
    // caller has to ask for the user id again to tell them apart.
    if (::geteuid() != 0 || std::system("command -v setpriv > /dev/null") != 0)
        return {};
    // The supplementary groups are cleared too, as a group kept from root could still give access
    // to a file. The space at the end lets the command follow directly.
    return "setpriv --reuid=" + std::to_string(NobodyUid) +
        " --regid=" + std::to_string(NobodyGid) + " --clear-groups ";
}

// A settings file found at the usual place is optional, so trouble with it costs one warning and
// the run still succeeds. A folder named with --config, by contrast, ends the run with status 2.
TEST_F(CleanerTest, UnusableConfigurationAtTheUsualPlaceGivesOneWarningAndTheDefaults)
{
    struct Case
    {
        const char *name;
        std::function<void(const fs::path &)> setUp; // makes config.xml so
        const char *reason; // the warning's text after "cannot read the file: "
        bool unprivileged;  // permissions must apply
    } cases[] = {
        {"a FIFO is never opened",
         [](const fs::path &p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
         "it is a FIFO, not a regular file", false},
        {"a folder", [](const fs::path &p) { fs::create_directory(p); },
         "it is a folder, not a regular file", false},
        {"a link to a device", [](const fs::path &p) { fs::create_symlink("/dev/zero", p); },
         "it is a device, not a regular file", false},
        {"a loop of links", [](const fs::path &p) { fs::create_symlink("config.xml", p); },
         "Too many levels of symbolic links", false},
        {"a folder that may not be searched",
         [](const fs::path &p) {
             // The file is written before the folder's permissions are removed, because afterwards
             // an ordinary user could not create anything in it.
             writeFile(p, "<Configuration/>");
             fs::permissions(p.parent_path(), fs::perms::none);
         },
         "Permission denied", true},
        {"a file that may not be read",
         [](const fs::path &p) {
             writeFile(p, "<Configuration/>");
             fs::permissions(p, fs::perms::none);
         },
         "Permission denied", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = path("config/Lorvandine");
        // Made anew for each row, since the end of the row removes it. The set-up functions rely
        // on the folder being there and config.xml being absent.
        fs::create_directories(folder);
        const fs::path config = folder / "config.xml";
        c.setUp(config);
        const std::string prefix = c.unprivileged ? unprivileged() : std::string();
        // An ordinary user also gets an empty prefix, but permissions apply to that user and the
        // row can run. It is skipped for root without setpriv.
        if (c.unprivileged && ::geteuid() == 0 && prefix.empty()) {
            // Permissions come back before the removal, since a folder without them cannot be
            // listed or emptied by an ordinary owner.
            fs::permissions(folder, fs::perms::owner_all);
            fs::remove_all(path("config"));
            continue; // root reads anything, and setpriv is missing to drop that
        }
        // A reader that waited on the FIFO would be ended by the timeout.
        const Result r = run({"--duplicates"}, "b\nB\n", "timeout 20 " + prefix);
        // The timeout command would return 124 after ending a stuck cleaner, so this check also
        // catches a reader that hangs.
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "b\r\n");
        // The whole of standard error is compared, so a second warning or a different reason fails
        // the row.
        EXPECT_EQ(r.err,
                  "lorvandine-clean: warning: " + config.string() +
                      ": cannot read the file: " + c.reason + "; using the default settings\n");
        fs::permissions(folder, fs::perms::owner_all);
        fs::remove_all(path("config"));
    }
}

// Runs the cleaner through the shell with the redirections given, in the test's folder.
Result runWithRedirections(const fs::path &folder, const std::string &arguments,
                           const std::string &redirections)
{
    // The arguments and redirections go to the shell unquoted, because it has to split and
    // interpret them, so callers must pass text that is fit for that. Changing the folder first
    // lets them use short relative names.
    const std::string command = "cd " + quote(folder.string()) + " && " + quote(LORVANDINE_CLEAN) +
        " " + arguments + " " + redirections;
    const int raw = std::system(command.c_str());
    // Just the status is filled in; the output texts stay empty, and callers read the files they
    // redirected to. A cleaner ended by a signal gives -1, which matches none of the expected
    // statuses.
    Result result;
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return result;
}

// A newly opened file gets the lowest free descriptor. With standard error closed, out.txt could
// become descriptor 2, and the warning would be written into the result. The rows close one
// standard stream at a time and check what ended up in the file.
TEST_F(CleanerTest, ClosedStandardStreamsNeverReceiveTheOutputFile)
{
    // UTF-8 read as Windows-1251 gets a warning on standard error.
    writeFile(path("u8.txt"), "Привет\n");
    // The shell applies redirections from left to right. In "> err.txt 2>&1 >&-" standard error
    // first becomes a copy of the stream to err.txt, and then standard output is closed, so the
    // messages still reach the file.
    struct Case
    {
        const char *name;
        std::string arguments, redirections;
        int status;
        std::string file; // what out.txt holds afterwards
    } cases[] = {
        {"standard error closed: the warning goes nowhere", "--duplicates u8.txt -o out.txt",
         "2>&-", 0, "Привет\r\n"},
        {"standard output closed: the result cannot be written", "--duplicates u8.txt",
         "> err.txt 2>&1 >&-", 1, ""},
        {"standard input closed: the keywords cannot be read", "--duplicates -o out.txt",
         "<&- 2> err.txt", 2, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The file of an earlier row must not be taken for the result of this one.
        fs::remove(path("out.txt"));
        const Result r = runWithRedirections(path(""), c.arguments, c.redirections);
        EXPECT_EQ(r.status, c.status);
        // A missing file and an empty one both count as "", so rows that fail may leave either.
        EXPECT_EQ(fs::exists(path("out.txt")) ? readFile(path("out.txt")) : "", c.file);
    }
    // This reads what the last row left in err.txt, as that row overwrites the text of the one
    // before. The order of the rows matters here.
    EXPECT_NE(readFile(path("err.txt")).find("cannot read 'standard input'"), std::string::npos);
}

// A name such as /dev/stdout stands for a descriptor number. If that number is free, a file the
// cleaner opens for itself may take it, and the name would then lead to that file. The run must
// fail as if it had written to the closed stream.
TEST_F(CleanerTest, OutputNamingAClosedStandardStreamFailsAsWritingToItWould)
{
    writeFile(path("in.txt"), "a\n");
    struct Case
    {
        const char *output, *redirections;
    } cases[] = {
        {"/dev/stdout", "> err.txt 2>&1 >&-"},
        {"/dev/fd/1", "> err.txt 2>&1 >&-"},
        {"/proc/self/fd/1", "> err.txt 2>&1 >&-"},
        {"/dev/stderr", "2>&- > err.txt"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.output);
        // Emptied first, so that a message from the row before cannot satisfy the comparison
        // below.
        writeFile(path("err.txt"), "");
        const Result r = runWithRedirections(
            path(""), std::string("--duplicates in.txt -o ") + c.output, c.redirections);
        EXPECT_EQ(r.status, 1);
        // With standard error closed the message has nowhere to go.
        if (std::string_view(c.output) != "/dev/stderr") {
            EXPECT_EQ(readFile(path("err.txt")),
                      "lorvandine-clean: cannot write " + std::string(c.output) +
                          ": Bad file descriptor\n");
        }
    }
}

// A PID namespace that keeps its parent's /proc: /proc/self is not /proc/<getpid()> there.
TEST_F(CleanerTest, OutputToStandardOutputAppendsInAPidNamespaceWithoutItsOwnProc)
{
    // A trial run finds out whether this user and system may make such a namespace. The --fork is
    // needed because the new namespace holds the children of unshare and not unshare itself.
    if (std::system("unshare --pid --fork true 2> /dev/null") != 0)
        GTEST_SKIP() << "no PID namespace can be made here";
    writeFile(path("in.txt"), "b\na\nb\n");
    writeFile(path("log"), "before\n");
    // The shell opens the log for appending and the cleaner receives that stream. Had it followed
    // the name to the file and replaced it, the line "before" would be gone.
    const std::string command = "cd " + quote(path("").string()) + " && unshare --pid --fork " +
        quote(LORVANDINE_CLEAN) + " --duplicates -o /dev/stdout < in.txt >> log";
    EXPECT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(readFile(path("log")), "before\nb\r\na\r\n");
}

// Joins the cleaner's fixture with a parameter, so that one test body runs for each kind of output
// target.
class CleanerOutputTargets : public CleanerTest, public ::testing::WithParamInterface<TargetCase>
{
};

TEST_P(CleanerOutputTargets, WritesAsTheShellWouldAndKeepsWhatItMust)
{
    const TargetCase &c = GetParam();
    const fs::path folder = path("targets");
    fs::create_directories(folder);
    // The prepared target tells the rest of the test which path to pass, whether that path stands
    // for standard output, and whether the output is appended.
    Prepared p = prepareTarget(c, folder);
    if (const std::string why = skipReason(c, p); !why.empty())
        GTEST_SKIP() << why;
    if (runAsNobody(c) && std::system("command -v setpriv > /dev/null") != 0)
        GTEST_SKIP() << "setpriv (util-linux) is needed to run the cleaner as nobody";
    // Left empty for targets that do not ask for another user, so that the same call to run()
    // serves both.
    const std::string asNobody = runAsNobody(c) ? "setpriv --reuid=" + std::to_string(NobodyUid) +
            " --regid=" + std::to_string(NobodyGid) + " --clear-groups "
                                                : "";
    Result r;
    if (p.standardOutput.empty()) {
        r = run({"--duplicates", "-o", p.path}, "b\na\nb\n", asNobody);
    } else {
        // Between two other writers of the same standard output, as in a shell script.
        writeFile(path("in.txt"), "b\na\nb\n");
        // The braces give the header, the cleaner and the footer one shared open output, so each
        // must continue where the one before stopped. The cleaner's status is saved in s, because
        // the printf of the footer would overwrite it, and it is returned at the end.
        const std::string command = "{ printf " + quote(OutputHeader) + "; " +
            quote(LORVANDINE_CLEAN) + " --duplicates -o " + quote(p.path) + " < " +
            quote(path("in.txt")) + " 2> " + quote(path("err.txt")) + "; s=$?; printf " +
            quote(OutputFooter) + "; exit $s; } " + (p.appendOutput ? ">> " : "> ") +
            quote(p.standardOutput);
        const int raw = std::system(command.c_str());
        r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        r.err = readFile(path("err.txt"));
    }
    // Refused targets must give exactly status 1. For the others, checkTarget() receives success
    // or failure and the error text along with the expected bytes.
    if (c.result == Expect::Refused) {
        EXPECT_EQ(r.status, 1) << r.err;
    }
    checkTarget(c, p, folder, r.status == 0, r.err, "b\r\na\r\n");
}

// The cases come from a function, so a target added there is run here without a change to the
// test. caseName supplies the readable part of each test's name.
INSTANTIATE_TEST_SUITE_P(Targets, CleanerOutputTargets, ::testing::ValuesIn(targetCases()),
                         caseName);

// Interrupts the cleaner at a moment when its temporary file is known to exist and the input has
// not ended. SIGKILL is missing from the table because a process cannot react to it; the test
// after this one deals with what it leaves behind.
TEST_F(CleanerTest, InterruptedRunLeavesNoTemporaryFileAndTheOldOutput)
{
    // Every signal whose default action ends the process; those that dump core would leave
    // one here.
    rlimit savedCore {};
    ::getrlimit(RLIMIT_CORE, &savedCore);
    // Lowers just the soft limit, which the spawned cleaners inherit. The hard limit stays, so the
    // old value can be set again at the end without special rights.
    rlimit noCore = savedCore;
    noCore.rlim_cur = 0;
    ::setrlimit(RLIMIT_CORE, &noCore);
    struct Case
    {
        const char *name;
        int signal;
    } cases[] = {{"SIGINT", SIGINT},     {"SIGTERM", SIGTERM},     {"SIGHUP", SIGHUP},
                 {"SIGQUIT", SIGQUIT},   {"SIGUSR1", SIGUSR1},     {"SIGUSR2", SIGUSR2},
                 {"SIGALRM", SIGALRM},   {"SIGXCPU", SIGXCPU},     {"SIGXFSZ", SIGXFSZ},
                 {"SIGPROF", SIGPROF},   {"SIGVTALRM", SIGVTALRM}, {"SIGPIPE", SIGPIPE},
                 {"SIGRTMIN", SIGRTMIN}, {"SIGPWR", SIGPWR}};
    // In memory, and out of core: there the input has outgrown the memory and is being
    // spooled to an unnamed temporary file when the signal comes.
    std::string large;
    // At least 512 KiB, twice the 256K of memory that the out-of-core runs allow, so the text
    // cannot fit.
    while (large.size() < (512 << 10))
        large += "keyword " + std::to_string(large.size()) + "\n";
    for (const bool outOfCore : {false, true})
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.name) + (outOfCore ? " out of core" : " in memory"));
            // The signal and the mode are part of the name because the FIFOs stay in the folder
            // and mkfifo() fails on a name that exists.
            const fs::path input = path(std::string("in-") + c.name + (outOfCore ? "-large" : ""));
            ASSERT_EQ(::mkfifo(input.c_str(), 0600), 0);
            // Held open for reading and writing: the cleaner waits for the rest of its input.
            const int feed = ::open(input.c_str(), O_RDWR);
            ASSERT_GE(feed, 0);
            // No reader has started yet, but four bytes fit into an empty FIFO and the write
            // returns at once. The open did not wait either, as it asked for both directions;
            // opening for writing alone would block until a reader came.
            ASSERT_EQ(::write(feed, "a\nb\n", 4), 4);
            std::vector<std::string> arguments = {"--duplicates", input.string(), "-o",
                                                  path("out.txt")};
            // Written while the cleaner reads, as the FIFO holds only 64 KiB.
            std::thread writer;
            if (outOfCore) {
                arguments.insert(arguments.end(), {"--memory", "256K"});
                // The thread uses the large text by reference and the descriptor by value. Both
                // stay valid because the thread is joined before the descriptor is closed and
                // before the text goes out of scope.
                writer = std::thread([feed, &large] {
                    for (std::size_t at = 0; at < large.size();) {
                        // A write may take less than it was offered, so the position moves on by
                        // the amount really written. Zero or an error ends the thread, which keeps
                        // the join below from waiting for good.
                        const ssize_t put =
                            ::write(feed, large.data() + at,
                                    std::min<std::size_t>(1 << 16, large.size() - at));
                        if (put <= 0)
                            return;
                        at += std::size_t(put);
                    }
                });
            }
            // Written again for each run, so that the comparison after the signal does not depend
            // on the run before.
            writeFile(path("out.txt"), "old output");

            // Spawned directly, because the signal must go to the cleaner itself and the wait
            // status must be its own. With a shell in between, the process id could be the
            // shell's.
            const pid_t cleaner = spawnCleaner(arguments, [](posix_spawn_file_actions_t &actions) {
                posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
                posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
            });
            ASSERT_GT(cleaner, 0);
            bool temporarySeen = false;
            // Looks up to 1000 times with pauses of 10 ms, so about 10 seconds, for the temporary
            // file. A signal sent before it exists would leave nothing to remove and would prove
            // nothing.
            for (int i = 0; i < 1000 && !temporarySeen; ++i) {
                for (const auto &entry : fs::directory_iterator(path("")))
                    temporarySeen |= entry.path().filename().string().rfind(".lorvandine-", 0) == 0;
                if (!temporarySeen)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            EXPECT_TRUE(temporarySeen) << "the output was opened before the input ended";
            // Once all is written the cleaner waits for more, in the middle of spooling.
            if (writer.joinable())
                writer.join();
            ::kill(cleaner, c.signal);
            // The wait comes before the FIFO is closed, so the end of the input cannot be what
            // made the cleaner finish.
            int raw = 0;
            ::waitpid(cleaner, &raw, 0);
            ::close(feed);
            // Cleaning up and then leaving with an ordinary exit status is not enough: the process
            // that waits must see that the signal ended the cleaner.
            EXPECT_TRUE(WIFSIGNALED(raw) && WTERMSIG(raw) == c.signal)
                << "ended by the signal itself, not by exit status " << WEXITSTATUS(raw);
            EXPECT_EQ(readFile(path("out.txt")), "old output");
            for (const auto &entry : fs::directory_iterator(path("")))
                EXPECT_NE(entry.path().filename().string().rfind(".lorvandine-", 0), 0u)
                    << "left behind: " << entry.path();
        }
    ::setrlimit(RLIMIT_CORE, &savedCore);
}

// Builds the remains by hand in a child process, then checks that an ordinary run on the same
// output restores the old file, reports it, and still writes its own result.
TEST_F(CleanerTest, NextRunCleansUpAfterAKilledOneAndSaysSo)
{
    // What a run killed with SIGKILL leaves beside its output: its temporary file and, killed
    // in the middle of rewriting a file in place, the copy of the old bytes.
    writeFile(path("out.txt"), "old output\n");
    // The child gives the temporary file the number of a real process. Once the parent has waited
    // for it, that process no longer exists, as after a real kill.
    const pid_t killed = ::fork();
    if (killed == 0) {
        std::string temporary = ".lorvandine-";
        temporary.append(std::to_string(::getpid())).append("-abc123.tmp");
        writeFile(path(temporary), "partial");
        const int fd = ::open(path("out.txt").c_str(), O_RDWR);
        // The copy is made before the file is changed, so it can hold the complete old text. The
        // child leaves through _exit(), which runs no destructors, just as a killed process would
        // not.
        RewriteBackup copy(fd, path("out.txt").string());
        copy.keep();
        [[maybe_unused]] const ssize_t written = ::pwrite(fd, "NEW", 3, 0);
        ::_exit(0);
    }
    ::waitpid(killed, nullptr, 0);
    // Writing three bytes at the start turns "old output" into "NEW output". This also checks the
    // child's steps, whose results the parent does not see otherwise.
    ASSERT_EQ(readFile(path("out.txt")), "NEW output\n") << "half rewritten";
    writeFile(path("in.txt"), "b\na\n");

    const Result result =
        run({"--duplicates", path("in.txt").string(), "-o", path("out.txt").string()});
    EXPECT_EQ(result.status, 0) << result.err;
    // The message gives the path with its links resolved, so the expected text is made canonical
    // too; the test's folder may itself be reached through a link.
    EXPECT_NE(result.err.find(fs::canonical(path("out.txt")).string() +
                              ": an interrupted rewrite was undone"),
              std::string::npos)
        << result.err;
    // The final content is the new result, so undoing the old rewrite must come before the new
    // output is put in place and must not overwrite it.
    EXPECT_EQ(readFile(path("out.txt")), "b\r\na\r\n");
    for (const auto &entry : fs::directory_iterator(path("")))
        EXPECT_NE(entry.path().filename().string().rfind(".lorvandine-", 0), 0u)
            << "left behind: " << entry.path();
}

} // namespace
