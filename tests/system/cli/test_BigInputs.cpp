// Big and strange inputs through the real lorvandine-clean: each either works or ends with a
// one-line message, never a crash.
#include "tests/support/CleanerTest.h"
#include "tests/support/Sanitized.h"
#include "text/Trim.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// What the cleaner gives for a text when no keyword is removed: the text trimmed of bytes up
// to 0x20 at both ends, split at CR LF, CR or LF, each keyword followed by CR LF.
std::string unchangedResult(const std::string &input)
{
    std::string text(TrimControls(input));
    std::string result;
    std::size_t pos = 0;
    while (pos < text.size()) {
        // CR LF and LF CR are one break; a lone CR, a lone LF and FF are one each.
        const std::size_t lineEnd = text.find_first_of("\r\n\f", pos);
        result += text.substr(pos, lineEnd - pos) + "\r\n";
        if (lineEnd == std::string::npos)
            break;
        pos = lineEnd + 1;
        if (text[lineEnd] != '\f' && pos < text.size() &&
            text[pos] == (text[lineEnd] == '\r' ? '\n' : '\r'))
            ++pos;
    }
    return result;
}

// Runs the program on the file "in", with its output to the file "out".
class BigInputTest : public CleanerTest
{
protected:
    Result runOnFiles(std::vector<std::string> arguments, const std::string &prefix = {})
    {
        arguments.push_back(path("in").string());
        arguments.push_back("-o");
        arguments.push_back(path("out").string());
        return run(arguments, {}, prefix);
    }
};

TEST_F(BigInputTest, OneLineOf100MB)
{
#ifdef LORVANDINE_SANITIZED
    GTEST_SKIP() << "too big for a sanitizer build";
#endif
    std::string line;
    line.reserve(100 << 20);
    while (line.size() < (100u << 20))
        line += "keyword ";
    writeFile(path("in"), line);
    line.pop_back(); // the final space is trimmed

    Result r = runOnFiles({"--duplicates"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(readFile(path("out")) == line + "\r\n");

    // Far too many words: the one keyword goes.
    r = runOnFiles({"--min-max-words", "--max-word", "3"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readFile(path("out")), "");

    // Not enough memory for it: a message, no abort. (The result is streamed, so only a limit
    // below the input's own size is too small.)
    r = runOnFiles({"--do-all"}, "ulimit -v 80000; ");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("lorvandine-clean: ", 0), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
}

TEST_F(BigInputTest, ALineOf2GiBIsRefusedNamingItsLineAndLengthWithoutHoldingIt)
{
#ifdef LORVANDINE_SANITIZED
    GTEST_SKIP() << "too big for a sanitizer build";
#endif
    {
        std::ofstream in(path("in"), std::ios::binary);
        in << "first\n";
        const std::string block(1 << 20, 'k');
        for (int i = 0; i < 2048; ++i)
            in << block;
        in << "kkk\r\nlast\n";
    }
    writeFile(path("out"), "old");
    // The rules would drop it; it is refused all the same, in a fraction of its size.
    const Result r = runOnFiles({"--max-characters", "--max-chars", "5", "--memory", "64M"},
                                "ulimit -v 400000; ");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err,
              "lorvandine-clean: " + path("in").string() +
                  ", line 2: the line is 2147483651 bytes long; a keyword must be shorter than "
                  "2 GiB\n");
    EXPECT_EQ(readFile(path("out")), "old");
}

TEST_F(BigInputTest, TenMillionShortLines)
{
#ifdef LORVANDINE_SANITIZED
    GTEST_SKIP() << "too big for a sanitizer build";
#endif
    // The second half repeats the first in upper case, so de-duplication keeps the first.
    constexpr int Half = 5000000;
    std::string input;
    std::string expected;
    input.reserve(std::size_t(Half) * 2 * 9);
    expected.reserve(std::size_t(Half) * 10);
    char buffer[16];
    for (int i = 0; i < Half; ++i) {
        std::snprintf(buffer, sizeof buffer, "k%07d", i);
        input += buffer;
        input += '\n';
        expected += buffer;
        expected += "\r\n";
    }
    for (int i = 0; i < Half; ++i) {
        std::snprintf(buffer, sizeof buffer, "K%07d", i);
        input += buffer;
        input += '\n';
    }
    writeFile(path("in"), input);
    const Result r = runOnFiles({"--duplicates"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(readFile(path("out")) == expected);
}

TEST_F(BigInputTest, BinaryDataWithEveryByteValue)
{
    std::mt19937 rng(20240607);
    std::uniform_int_distribution<int> byte(1, 255);
    std::string noNul;
    for (int i = 0; i < 256; ++i)
        noNul += char(i == 0 ? 0xFF : i); // every value but NUL at least once
    for (int i = 0; i < 200000; ++i)
        noNul += char(byte(rng));

    struct Case
    {
        const char *name;
        std::string input;
        bool hasNul;
    };
    const Case cases[] = {
        {"every byte but NUL, CR and LF among them", noNul, false},
        {"a NUL in the middle", noNul.substr(0, 1000) + '\0' + noNul.substr(1000), true},
        {"NUL right after trailing blanks", "abc \r\n" + std::string(1, '\0') + noNul, true},
        {"NUL first", std::string(1, '\0') + noNul, true},
        {"only NULs and blanks", std::string("\0\0 \r\n\t\0", 7), true},
    };
    for (const Case &c : cases) {
        writeFile(path("in"), c.input);
        fs::remove(path("out"));
        // With no exclusion entries every keyword passes, byte for byte; a NUL is refused.
        Result r = runOnFiles({"--excludes"});
        if (c.hasNul) {
            EXPECT_EQ(r.status, 2) << c.name << ": " << r.err;
            EXPECT_NE(r.err.find("NUL"), std::string::npos) << c.name << ": " << r.err;
            EXPECT_FALSE(fs::exists(path("out"))) << c.name;
            continue;
        }
        EXPECT_EQ(r.status, 0) << c.name << ": " << r.err;
        EXPECT_TRUE(readFile(path("out")) == unchangedResult(c.input)) << c.name;

        // Every operation at once: it works, and keeps nothing that was not there.
        r = runOnFiles({"--do-all", "--max-chars", "20", "--min-word", "1", "--max-word", "3"});
        EXPECT_EQ(r.status, 0) << c.name << ": " << r.err;
        EXPECT_LE(readFile(path("out")).size(), unchangedResult(c.input).size()) << c.name;
    }
}

// Streams without end: a fault ends the reading at once, and only input that is valid so far
// runs out of memory. Under a memory limit, so that a reader that kept going fails the case
// instead of the machine.
TEST_F(BigInputTest, EndlessInputStopsAtItsFirstFault)
{
#ifdef LORVANDINE_SANITIZED
    GTEST_SKIP() << "a sanitizer build cannot run under a memory limit";
#endif
    // Beyond the memory cap given below, so that it is read piece by piece.
    const std::string sparse = path("sparse").string();
    fs::resize_file((std::ofstream(sparse), sparse), std::uintmax_t(3) << 30);
    struct Case
    {
        const char *name;
        std::string command; // the cleaner's arguments, and what feeds its standard input
        int status;
        std::string message;
        std::string feed = "yes keyword";
    } cases[] = {
        {"NULs", "--duplicates /dev/zero", 2, "/dev/zero, line 1: a NUL byte"},
        {"NULs from a pipe", "--duplicates < /dev/zero", 2, "standard input, line 1: a NUL"},
        {"NULs in UTF-8", "--duplicates --encoding utf-8 /dev/zero", 2, "line 1: a NUL byte"},
        {"NULs in UTF-16", "--duplicates --encoding utf-16 /dev/zero", 2, "line 1: a NUL byte"},
        // Random bytes may begin with a valid character that Windows-1251 lacks, or with
        // bytes that are no UTF-8 at all: either fault names the file and its line.
        {"random bytes as UTF-8", "--duplicates --encoding utf-8 /dev/urandom", 2,
         "/dev/urandom, line "},
        {"random bytes as Windows-1251", "--duplicates /dev/urandom", 2, "a NUL byte"},
        {"NULs as the exclusion list", "--excludes --exclude-list /dev/zero < /dev/null", 2,
         "/dev/zero, line 1: a NUL byte"},
        // The default cap is taken within the address-space limit, so an endless list is
        // spooled, until the file-size limit stands for a full disk.
        {"valid text without end",
         "--duplicates --temp-dir " + quote(path("").string()) + " < /dev/stdin", 1,
         "File too large"},
        {"NULs as the configuration file", "--duplicates --config /dev/zero /dev/null", 2,
         "/dev/zero: cannot read the file: it holds more than 64 MB"},
        // A regular file by its kind, of size 0, that gives without end.
        {"a file in /proc", "--duplicates /proc/self/pagemap", 2,
         "/proc/self/pagemap, line 1: a NUL byte"},
        {"a sparse file read piece by piece", "--duplicates --memory 64M " + quote(sparse), 2,
         sparse + ", line 1: a NUL byte"},
        // Past the part held in memory the stream goes to a temporary file, checked as it
        // goes: the file-size limit stands for the disk that /dev/zero would fill.
        {"NULs after valid text longer than the memory holds",
         "--duplicates --memory 64M --temp-dir " + quote(path("").string()) + " < /dev/stdin", 2,
         "standard input, line 5000001: a NUL byte",
         "{ yes keyword | head -c 40000000; cat /dev/zero; }"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string command = c.feed +
            " | (ulimit -v 300000; timeout 60 prlimit --fsize=" + std::to_string(300 << 20) + " " +
            quote(LORVANDINE_CLEAN) + " " + c.command + ") > " + quote(path("out").string()) +
            " 2> " + quote(path("err").string());
        const int raw = std::system(command.c_str());
        EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == c.status) << raw;
        const std::string err = readFile(path("err"));
        EXPECT_NE(err.find(c.message), std::string::npos) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_EQ(readFile(path("out")), "");
    }
}

// A file held in memory is read a stretch at a time and checked as it comes: a sparse file,
// NUL bytes as far as its size goes, is refused after its first stretch instead of being read
// whole first.
TEST_F(BigInputTest, ASparseFileHeldInMemoryIsRefusedAfterItsFirstStretch)
{
#ifdef LORVANDINE_SANITIZED
    GTEST_SKIP() << "a sanitizer build's memory is no measure of the program's";
#endif
    fs::resize_file((std::ofstream(path("in")), path("in")), std::uintmax_t(1) << 30);
    const pid_t child = ::fork();
    if (child == 0) {
        const int err = ::open(path("err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(err, 2);
        ::execl(LORVANDINE_CLEAN, LORVANDINE_CLEAN, "--duplicates", "--memory", "4G",
                path("in").c_str(), "-o", path("out").c_str(), nullptr);
        ::_exit(127);
    }
    int status = 0;
    struct rusage usage
    {
    };
    ASSERT_EQ(::wait4(child, &status, 0, &usage), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status;
    EXPECT_NE(readFile(path("err")).find("line 1: a NUL byte"), std::string::npos)
        << readFile(path("err"));
    // ru_maxrss is in KiB; the whole file would be 1 GiB.
    EXPECT_LT(usage.ru_maxrss, 256 << 10);
}

// Valid text that arrives through a pipe in pieces of a few bytes, split inside characters
// and byte-order marks, is read whole: the check while reading never sees a fault that is
// not there.
TEST_F(BigInputTest, ValidTextInSmallPiecesThroughAPipe)
{
    std::string utf8;
    for (int i = 0; i < 300; ++i)
        utf8 += "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 " + std::to_string(i) + "\n";
    std::string utf16be = "\xFE\xFF";
    for (char c : std::string(3000, 'k') + "\n")
        utf16be += std::string {'\0', c};
    struct Case
    {
        const char *name;
        std::vector<std::string> arguments;
        std::string input;
    } cases[] = {
        {"UTF-8 with a mark", {"--duplicates", "--encoding", "utf-8"}, "\xEF\xBB\xBF" + utf8},
        {"UTF-16 by its mark", {"--duplicates"}, utf16be},
        {"Windows-1251", {"--duplicates"}, std::string(5000, '\xE0') + "\n"},
    };
    const auto previous = std::signal(SIGPIPE, SIG_IGN);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int feed[2];
        ASSERT_EQ(::pipe(feed), 0);
        std::vector<std::string> arguments = c.arguments;
        arguments.insert(arguments.end(), {"-o", path("out").string()});
        const pid_t pid = spawnCleaner(arguments, [&](posix_spawn_file_actions_t &actions) {
            posix_spawn_file_actions_adddup2(&actions, feed[0], 0);
            posix_spawn_file_actions_addclose(&actions, feed[1]);
        });
        ASSERT_GT(pid, 0);
        ::close(feed[0]);
        // Pieces of 1 to 5 bytes with pauses, so that the reads end anywhere.
        std::mt19937 rng(7);
        for (std::size_t at = 0; at < c.input.size();) {
            const std::size_t piece = std::min<std::size_t>(1 + rng() % 5, c.input.size() - at);
            // A reader that gave up closes the pipe: the status below tells why.
            if (::write(feed[1], c.input.data() + at, piece) != ssize_t(piece))
                break;
            at += piece;
            if (rng() % 4 == 0)
                ::usleep(200);
        }
        ::close(feed[1]);
        int raw = 0;
        ::waitpid(pid, &raw, 0);
        EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << raw;
        EXPECT_FALSE(readFile(path("out")).empty());
    }
    std::signal(SIGPIPE, previous);
}

TEST_F(BigInputTest, ExclusionListOf100000EntriesFromTheConfigFile)
{
    // Entries ex000000z to ex099999z, and some that never match: empty, with a space, repeated.
    std::string config = "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n<Configuration>\r\n"
                         "  <Common>\r\n    <ExcludeList>\r\n      <Count>100003</Count>\r\n";
    char entry[16];
    for (int i = 0; i < 100000; ++i) {
        std::snprintf(entry, sizeof entry, "ex%06dz", i);
        config += "      <Item" + std::to_string(i) + ">" + entry + "</Item" + std::to_string(i) +
            ">\r\n";
    }
    config += "      <Item100000></Item100000>\r\n      <Item100001>a b</Item100001>\r\n"
              "      <Item100002>ex000001z</Item100002>\r\n";
    config += "    </ExcludeList>\r\n  </Common>\r\n</Configuration>\r\n";
    writeFile(path("config.xml"), config);

    // Keywords with an entry inside a word (any letter case) go; numbers beyond the list stay.
    std::string input;
    std::string expected;
    for (int i = 0; i < 2000; ++i) {
        const int n = i * 97;
        std::snprintf(entry, sizeof entry, i % 2 ? "EX%06dZ" : "ex%06dz", n);
        const std::string keyword = "buy car x" + std::string(entry) + "y " + std::to_string(i);
        input += keyword + "\n";
        if (n >= 100000)
            expected += keyword + "\r\n";
    }
    writeFile(path("in"), input);
    const Result r = runOnFiles({"--excludes", "--config", path("config.xml").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readFile(path("out")), expected);
}

} // namespace
