// Lists larger than the cleaner's memory (a tiny --memory here) are cleaned out of core with
// exactly the bytes a run in memory gives, for every encoding, for a file and for standard
// input; faults of the temporary folder are reported by name and leave the output alone.
#include "tests/support/CleanerTest.h"
#include "tests/support/Sanitized.h"

#include "text/Encoding.h"

#include <gtest/gtest.h>

#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <thread>

namespace fs = std::filesystem;

namespace {

// Forces the way out of core on the texts below, which are about half a megabyte.
const std::string TinyMemory = "256K";

// Keywords with case variants of each other far apart, Cyrillic and Latin, every line break
// form, blank lines inside and blank stretches at both ends.
std::string keywordText(unsigned seed)
{
    std::mt19937 random(seed);
    const char *const words[] = {"buy",
                                 "BUY",
                                 "car",
                                 "Car",
                                 "\xEA\xF3\xEF\xE8\xF2\xFC",
                                 "\xCA\xD3\xCF\xC8\xD2\xDC",
                                 "zq",
                                 "tyres",
                                 "a",
                                 "\xB8\xEB\xEA\xE0"};
    const char *const breaks[] = {"\r\n", "\n", "\r", "\n\r", "\f", "\r\n"};
    std::string text = " \r\n\t\n";
    for (int i = 0; i < 30000; ++i) {
        const int count = int(random() % 4);
        for (int w = 0; w < count; ++w)
            text.append(w ? " " : "").append(words[random() % std::size(words)]);
        text += breaks[random() % std::size(breaks)];
    }
    return text + "  \r\n\n ";
}

std::string encoded(const std::string &cp1251, const std::string &encoding)
{
    if (encoding == "cp1251")
        return cp1251;
    const TextEncoding target = encoding == "utf-8" ? TextEncoding::Utf8
        : encoding == "utf-16be"                    ? TextEncoding::Utf16BE
                                                    : TextEncoding::Utf16LE;
    // Every byte of the text is its own line's byte: breaks are kept as they stand.
    std::string out(ByteOrderMark(target).substr(0, target == TextEncoding::Utf8 ? 0 : 2));
    const std::u16string units = DecodeCp1251(cp1251);
    if (target == TextEncoding::Utf8)
        return Cp1251ToUtf8(cp1251);
    for (const char16_t unit : units) {
        const char low = char(unit & 0xFF), high = char(unit >> 8);
        out += target == TextEncoding::Utf16LE ? std::string {low, high} : std::string {high, low};
    }
    return out;
}

std::vector<std::string> sortedLines(const std::string &crlf)
{
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < crlf.size();) {
        const std::size_t end = crlf.find("\r\n", at);
        lines.push_back(crlf.substr(at, end - at));
        at = end == std::string::npos ? crlf.size() : end + 2;
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

// The parts in a row, each repeated as often as it says.
std::string repeated(std::initializer_list<std::pair<std::string_view, int>> parts)
{
    std::string all;
    for (const auto &[text, times] : parts)
        for (int i = 0; i < times; ++i)
            all += text;
    return all;
}

class OutOfCoreTest : public CleanerTest
{
protected:
    // Runs the cleaner as a child of its own, with nothing on standard input, and tells the
    // most memory it held resident, in KiB.
    Result runMeasured(const std::vector<std::string> &arguments, long &peakKiB)
    {
        const std::string out = path("measured.out"), err = path("measured.err");
        const pid_t cleaner = spawnCleaner(arguments, [&](posix_spawn_file_actions_t &actions) {
            posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
            posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                             0600);
            posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                             0600);
        });
        int raw = 0;
        rusage usage {};
        if (cleaner < 0 || ::wait4(cleaner, &raw, 0, &usage) != cleaner)
            return {};
        peakKiB = usage.ru_maxrss;
        return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, readFile(out), readFile(err)};
    }

    // Runs the cleaner with the file's bytes coming through a pipe.
    Result runPiped(const std::vector<std::string> &arguments, const fs::path &input)
    {
        std::string command = "cat " + quote(input) + " | " + quote(LORVANDINE_CLEAN);
        for (const std::string &a : arguments)
            command.append(" ").append(quote(a));
        command += " > " + quote(path("piped.out")) + " 2> " + quote(path("piped.err"));
        const int raw = std::system(command.c_str());
        return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, readFile(path("piped.out")),
                readFile(path("piped.err"))};
    }
};

TEST_F(OutOfCoreTest, SameBytesAsInMemoryForEveryEncodingFromAFileAndFromStandardInput)
{

    struct Case
    {
        const char *name;
        std::vector<std::string> arguments;
    } cases[] = {
        {"duplicates", {"--duplicates"}},
        {"every rule",
         {"--excludes", "--duplicates", "--min-max-words", "--max-characters", "--min-word", "2",
          "--max-word", "3", "--max-chars", "5", "--exclude-list", path("excludes.txt")}},
        {"rules without duplicates", {"--excludes", "--exclude-list", path("excludes.txt")}},
    };
    for (const std::string encoding : {"cp1251", "utf-8", "utf-16", "utf-16be"}) {
        writeFile(path("in.txt"), encoded(keywordText(3), encoding));
        writeFile(path("excludes.txt"), encoded("ZQ\r\n\xC5\xCB\r\n", encoding));
        for (const Case &c : cases) {
            SCOPED_TRACE(encoding + ", " + c.name);
            std::vector<std::string> arguments = c.arguments;
            if (encoding == "utf-8") {
                arguments.push_back("--encoding");
                arguments.push_back("utf-8");
            }
            std::vector<std::string> inMemory = arguments;
            inMemory.push_back(path("in.txt"));
            const Result expected = run(inMemory);
            ASSERT_EQ(expected.status, 0) << expected.err;
            ASSERT_GT(expected.out.size(), 1000u);

            std::vector<std::string> outOfCore = arguments;
            outOfCore.insert(outOfCore.end(), {"--memory", TinyMemory, "--progress"});
            std::vector<std::string> fromFile = outOfCore;
            fromFile.push_back(path("in.txt"));
            const Result file = run(fromFile);
            EXPECT_EQ(file.status, 0) << file.err;
            EXPECT_NE(file.err.find("Pass 1 of"), std::string::npos) << "not out of core";
            EXPECT_EQ(file.out, expected.out);

            const Result redirected = run(outOfCore, readFile(path("in.txt")));
            EXPECT_EQ(redirected.status, 0) << redirected.err;
            EXPECT_NE(redirected.err.find("Pass 1 of"), std::string::npos) << "not out of core";
            EXPECT_EQ(redirected.out, expected.out);

            const Result piped = runPiped(outOfCore, path("in.txt"));
            EXPECT_EQ(piped.status, 0) << piped.err;
            EXPECT_NE(piped.err.find("Pass 1 of"), std::string::npos) << "not out of core";
            EXPECT_EQ(piped.out, expected.out);
        }
    }
}

// The output's folder holds the output and nothing else afterwards.
void expectOnlyTheOutput(const fs::path &folder)
{
    for (const auto &entry : fs::directory_iterator(folder))
        EXPECT_NE(entry.path().filename().string().rfind(".lorvandine-", 0), 0u)
            << "left behind: " << entry.path();
}

// A seed gives one order, in memory and out of core at any memory, whatever the pieces and
// buckets; the order is a permutation of what the rules keep, and another seed's is another.
TEST_F(OutOfCoreTest, ASeedGivesOneOrderInMemoryAndAtEveryMemory)
{
    writeFile(path("in.txt"), keywordText(5));
    // Each shuffle and a run that keeps the same keywords in their order.
    const std::vector<std::string> cases[][2] = {
        {{"--shuffle"}, {"--excludes"}},
        {{"--duplicates", "--shuffle"}, {"--duplicates"}},
        {{"--do-all", "--max-chars", "9"},
         {"--excludes", "--duplicates", "--min-max-words", "--max-characters", "--max-chars", "9"}},
    };
    for (const auto &[operation, unshuffled] : cases) {
        SCOPED_TRACE(operation.front());
        std::vector<std::string> keeping = unshuffled;
        keeping.push_back(path("in.txt"));
        const Result kept = run(keeping);
        ASSERT_EQ(kept.status, 0) << kept.err;

        std::vector<std::string> arguments = operation;
        arguments.insert(arguments.end(), {"--seed", "9", path("in.txt")});
        const Result inMemory = run(arguments);
        ASSERT_EQ(inMemory.status, 0) << inMemory.err;
        EXPECT_EQ(sortedLines(inMemory.out), sortedLines(kept.out));
        EXPECT_TRUE(inMemory.out != kept.out) << "not shuffled";
        for (const char *memory : {"64K", "100K", TinyMemory.c_str()}) {
            SCOPED_TRACE(memory);
            std::vector<std::string> outOfCore = arguments;
            outOfCore.insert(outOfCore.end(), {"--memory", memory, "--progress"});
            const Result r = run(outOfCore);
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_NE(r.err.find("Pass 1 of"), std::string::npos) << "not out of core";
            EXPECT_TRUE(r.out == inMemory.out) << "another order";
        }
        arguments[arguments.size() - 2] = "10";
        EXPECT_TRUE(run(arguments).out != inMemory.out) << "the same order for another seed";
    }
}

// The buckets of a shuffle may outnumber the files a process is first allowed to open; the
// run raises its limit. A limit it cannot raise far enough is named as such, before any work.
TEST_F(OutOfCoreTest, AShuffleRaisesTheOpenFileLimitOrNamesIt)
{
    writeFile(path("in.txt"), keywordText(5));
    const std::vector<std::string> arguments = {
        "--shuffle", "--seed", "3", "--memory", "64K", "--temp-dir", path(""), path("in.txt")};
    const Result expected = run(arguments);
    ASSERT_EQ(expected.status, 0) << expected.err;
    const Result raised = run(arguments, {}, "ulimit -Sn 20 && ");
    EXPECT_EQ(raised.status, 0) << raised.err;
    EXPECT_TRUE(raised.out == expected.out) << "another order";

    writeFile(path("out.txt"), "old");
    std::vector<std::string> toFile = arguments;
    toFile.insert(toFile.end(), {"-o", path("out.txt")});
    const Result r = run(toFile, {}, "ulimit -Sn 40 && ulimit -Hn 40 && ");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("open-file limit"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(path("").string()), std::string::npos) << r.err;
    EXPECT_EQ(readFile(path("out.txt")), "old");
    expectOnlyTheOutput(path(""));
}

TEST_F(OutOfCoreTest, AnEncodingFaultIsNamedByItsLineAsInMemory)
{
    // An invalid byte three quarters in, then the whole list again.
    const std::size_t cut = (keywordText(7).size() + 1) * 3 / 4;
    const std::string input = Cp1251ToUtf8(keywordText(7).substr(0, cut))
                                  .append("\xFF\n")
                                  .append(Cp1251ToUtf8(keywordText(7)));
    writeFile(path("in.txt"), input);
    const Result expected = run({"--duplicates", "--encoding", "utf-8", path("in.txt")});
    ASSERT_EQ(expected.status, 2);
    ASSERT_NE(expected.err.find(", line "), std::string::npos) << expected.err;
    writeFile(path("out.txt"), "old");
    const Result r = run({"--duplicates", "--encoding", "utf-8", "--memory", TinyMemory,
                          path("in.txt"), "-o", path("out.txt")});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, expected.err);
    EXPECT_EQ(readFile(path("out.txt")), "old");
}

TEST_F(OutOfCoreTest, RepeatsAndBlankLinesAreCleanedWithinTheMemory)
{
#ifdef LORVANDINE_SANITIZED
    GTEST_SKIP() << "a sanitizer's memory would hide the cleaner's";
#endif
    // Millions of lines that are one keyword, or blank, with a megabyte of memory.
    struct Case
    {
        const char *name;
        std::string text;
        std::vector<std::string> arguments;
    } cases[] = {
        {"one keyword repeated",
         repeated({{"\xD0\xB0\xD0\xB1\xD0\xB2\n", 2000000}}),
         {"--duplicates", "--encoding", "utf-8"}},
        {"blank lines between two keywords",
         repeated({{"a", 1}, {"\n", 4000000}, {"b", 1}}),
         {"--duplicates"}},
        {"yes",
         repeated({{"y\n", 4000000}}),
         {"--duplicates", "--max-characters", "--max-chars", "5"}},
        {"blank cr lf lines between a keyword's cases",
         repeated(
             {{"Buy\r\n", 1}, {"\r\n", 2000000}, {"bUY\r\n", 1}, {"\r\n\n", 1000000}, {"x", 1}}),
         {"--duplicates"}},
        {"only blank lines", repeated({{"\n", 6000000}}), {"--duplicates"}},
    };
    long bare = 0;
    ASSERT_EQ(runMeasured({"--help"}, bare).status, 0);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(path("in.txt"), c.text);
        std::vector<std::string> arguments = c.arguments;
        arguments.push_back(path("in.txt"));
        const Result expected = run(arguments);
        ASSERT_EQ(expected.status, 0) << expected.err;
        arguments.insert(arguments.end(), {"--memory", "1M", "--progress"});
        long peak = 0;
        const Result r = runMeasured(arguments, peak);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find("Pass 1 of"), std::string::npos) << "not out of core";
        EXPECT_EQ(r.out, expected.out);
        // The cap, the bitmap of lines (a bit a line) and the program's own buffers (its
        // writer's megabyte among them).
        const auto lines = long(std::count(c.text.begin(), c.text.end(), '\n'));
        EXPECT_LE(peak, bare + 1024 + lines / 8 / 1024 + 2048);
    }
}

TEST_F(OutOfCoreTest, AnUnusableTemporaryFolderIsNamedAndTheOutputKept)
{
    writeFile(path("in.txt"), keywordText(11));
    writeFile(path("out.txt"), "old");
    writeFile(path("a-file"), "");
    for (const std::string &folder : {path("missing").string(), path("a-file").string()}) {
        SCOPED_TRACE(folder);
        const Result r = run({"--duplicates", "--memory", TinyMemory, "--temp-dir", folder,
                              path("in.txt"), "-o", path("out.txt")});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(folder), std::string::npos) << r.err;
        EXPECT_EQ(readFile(path("out.txt")), "old");
        expectOnlyTheOutput(path(""));
    }
}

TEST_F(OutOfCoreTest, AFullTemporaryFolderIsNamedAndTheOutputKept)
{
    const fs::path small = path("small");
    fs::create_directories(small);
    if (::geteuid() != 0 || ::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "mounting a small tmpfs needs root";
    // Keywords that differ, so that each needs its record.
    std::string distinct;
    for (int i = 0; i < 30000; ++i)
        distinct += "keyword " + std::to_string(i) + "\r\n";
    writeFile(path("in.txt"), distinct);
    writeFile(path("out.txt"), "old");
    for (const char *operation : {"--duplicates", "--shuffle"}) {
        SCOPED_TRACE(operation);
        const Result r = run({operation, "--memory", TinyMemory, "--temp-dir", small.string(),
                              path("in.txt"), "-o", path("out.txt")});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(small.string()), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("No space left"), std::string::npos) << r.err;
        EXPECT_EQ(readFile(path("out.txt")), "old");
        EXPECT_TRUE(fs::is_empty(small));
    }
    // Standard input spooled there fails the same way.
    const Result r = runPiped(
        {"--duplicates", "--memory", TinyMemory, "--temp-dir", small.string()}, path("in.txt"));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("No space left"), std::string::npos) << r.err;
    ::umount(small.c_str());
}

TEST_F(OutOfCoreTest, ASignalWhileAStreamIsSpooledLeavesNothingBehind)
{
    const fs::path temporary = path("tmp");
    fs::create_directories(temporary);
    const fs::path input = path("in.fifo");
    ASSERT_EQ(::mkfifo(input.c_str(), 0600), 0);
    // Held open for reading and writing: the cleaner waits for the rest of its input, which
    // has outgrown its memory and is being spooled.
    const int feed = ::open(input.c_str(), O_RDWR);
    ASSERT_GE(feed, 0);
    writeFile(path("out.txt"), "old output");
    const pid_t cleaner =
        spawnCleaner({"--duplicates", "--memory", TinyMemory, "--temp-dir", temporary.string(),
                      input.string(), "-o", path("out.txt")},
                     [](posix_spawn_file_actions_t &actions) {
                         posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
                         posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
                     });
    ASSERT_GT(cleaner, 0);
    const std::string text = keywordText(17);
    for (std::size_t at = 0; at < text.size();) {
        const ssize_t put =
            ::write(feed, text.data() + at, std::min<std::size_t>(65536, text.size() - at));
        ASSERT_GT(put, 0);
        at += std::size_t(put);
    }
    // Until the cleaner has read all of it (a FIFO holds 64 KiB).
    for (int i = 0; i < 500; ++i) {
        int waiting = 0;
        if (::ioctl(feed, FIONREAD, &waiting) == 0 && waiting == 0)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(cleaner, SIGTERM);
    int raw = 0;
    ::waitpid(cleaner, &raw, 0);
    ::close(feed);
    EXPECT_TRUE(WIFSIGNALED(raw) && WTERMSIG(raw) == SIGTERM);
    EXPECT_EQ(readFile(path("out.txt")), "old output");
    EXPECT_TRUE(fs::is_empty(temporary));
    expectOnlyTheOutput(path(""));
}

} // namespace

namespace {

// A fault half-way through a list read in one pass: nothing reaches a result that is read as
// it is written, from a file or a pipe, as in memory.
TEST_F(OutOfCoreTest, AFaultLeavesAStreamedResultEmpty)
{
    // Megabytes of keywords before the fault, more than the writer holds back.
    std::string text;
    for (int i = 0; i < 24; ++i)
        text += keywordText(17);
    writeFile(path("in.txt"),
              text.substr(0, text.size() / 2) + std::string("x\0y\r\n", 5) +
                  text.substr(text.size() / 2));
    const Result expected = run({"--excludes", path("in.txt")});
    ASSERT_EQ(expected.status, 2);
    ASSERT_EQ(expected.out, "");
    for (const char *operations : {"--excludes", "--min-max-words"}) {
        SCOPED_TRACE(operations);
        const Result r = run({operations, "--memory", TinyMemory, path("in.txt")});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, expected.err);
        EXPECT_EQ(r.out, "");
        const Result piped = runPiped({operations, "--memory", TinyMemory}, path("in.txt"));
        EXPECT_EQ(piped.status, 2);
        EXPECT_EQ(piped.out, "");
    }
    // A clean list read that way gives the bytes a run in memory gives.
    writeFile(path("clean.txt"), text);
    EXPECT_EQ(run({"--excludes", "--memory", TinyMemory, path("clean.txt")}).out,
              run({"--excludes", path("clean.txt")}).out);
}

// Standard input from a file is read to its end out of core as in memory: what follows the
// cleaner in a script reads on from there.
TEST_F(OutOfCoreTest, StandardInputFromAFileIsConsumed)
{
    writeFile(path("in.txt"), keywordText(19));
    for (const std::string &memory : {std::string(), TinyMemory}) {
        SCOPED_TRACE(memory.empty() ? "in memory" : "out of core");
        const std::string command = "{ " + quote(LORVANDINE_CLEAN) + " --duplicates " +
            (memory.empty() ? "" : "--memory " + memory) + " -o " + quote(path("out.txt")) +
            "; wc -c; } < " + quote(path("in.txt")) + " > " + quote(path("rest"));
        ASSERT_EQ(std::system(command.c_str()), 0);
        EXPECT_EQ(readFile(path("rest")), "0\n");
    }
}

// An output rewritten in place (it has a second link) keeps its spilled result in the folder
// --temp-dir names, not in $TMPDIR.
TEST_F(OutOfCoreTest, ARewriteInPlaceSpillsUnderTheTemporaryFolder)
{
    writeFile(path("in.txt"), keywordText(23) + keywordText(29) + keywordText(31));
    writeFile(path("out.txt"), "old");
    fs::create_hard_link(path("out.txt"), path("link.txt"));
    fs::create_directories(path("tmp"));
    const Result expected = run({"--excludes", path("in.txt")});
    const Result r = run({"--excludes", "--memory", "1M", "--temp-dir", path("tmp"), path("in.txt"),
                          "-o", path("out.txt")},
                         "", "TMPDIR=" + quote(path("missing")) + " ");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(readFile(path("link.txt")), expected.out);
}

// A run that fails part-way ends its progress line on a terminal before its message.
TEST_F(OutOfCoreTest, AFailureEndsTheProgressLineOnATerminal)
{
    int terminal = -1;
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    // Long enough for the meter to show a line before the fault at its end: keywords that
    // all differ, so that pass 1 records each.
    std::string input;
    for (int i = 0; i < 2000000; ++i)
        input += "keyword " + std::to_string(i) + "\r\n";
    writeFile(path("in.txt"), input + std::string("x\0y\r\n", 5));
    const pid_t child = spawnCleaner({"--duplicates", "--progress", "--memory", TinyMemory,
                                      path("in.txt").string(), "-o", path("out.txt").string()},
                                     [terminal](posix_spawn_file_actions_t &actions) {
                                         posix_spawn_file_actions_adddup2(&actions, terminal, 2);
                                     });
    ASSERT_GT(child, 0);
    ::close(terminal);
    std::string shown;
    char buffer[4096];
    for (ssize_t got; (got = ::read(master, buffer, sizeof buffer)) > 0;)
        shown.append(buffer, std::size_t(got));
    ::close(master);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_EQ(WEXITSTATUS(status), 2);
    const std::size_t message = shown.find("lorvandine-clean:");
    ASSERT_NE(message, std::string::npos) << shown;
    ASSERT_GT(message, 0u);
    EXPECT_EQ(shown[message - 1], '\n') << shown;
}

} // namespace

namespace {

// A stream copied to the temporary folder first shows that it is, before the passes.
TEST_F(OutOfCoreTest, SpoolingAStreamShowsItsProgress)
{
    std::string text;
    for (int i = 0; i < 8; ++i)
        text += keywordText(41);
    writeFile(path("in.txt"), text);
    const Result r =
        runPiped({"--duplicates", "--progress", "--memory", TinyMemory}, path("in.txt"));
    EXPECT_EQ(r.status, 0);
    const std::size_t copying = r.err.find("Copying standard input to the temporary folder: ");
    EXPECT_NE(copying, std::string::npos) << r.err;
    EXPECT_LT(copying, r.err.find("Pass 1 of 3")) << r.err;
}

} // namespace
