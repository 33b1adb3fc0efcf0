/*
 * Runs the real lorvandine-clean and checks its exit status, standard output, standard error and
 * the files it leaves. Tests go through the fixture's run, mostly with tables of cases, except
 * where a test needs its own redirection or must send a signal to the cleaner itself. The expected
 * statuses are 0 for success, 1 for output that cannot be written, 2 for bad usage or a named file
 * that cannot be read, and 128 plus the signal's number for an interrupted run.
 */
#include "CleanerTest.h"
#include "lorvandine/Version.h"

#include "tests/ReplacementTargets.h"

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

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <thread>

namespace fs = std::filesystem;
using namespace replacement;

// POSIX leaves this declaration to the program; spawnCleaner passes it on so that the cleaner gets
// the test's own environment.
extern char **environ;

namespace {

TEST_F(CleanerTest, CleansBytesInAndBytesOut)
{
    struct Case
    {
        const char *name;
        std::vector<std::string> arguments;
        std::string input, output;
    };
    // The first spelling of a duplicate wins, whatever the case: "buy car" goes, "Buy Car" stays.
    // The character limit counts per word: "laptop" has 6 and passes, "laptops" has 7 and drops
    // its line. \xE0\xE1 is the lower case of \xC0\xC1 in Windows-1251, so it counts as a
    // duplicate. The NUL case gives its length, 7, because a plain literal would end at the NUL.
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
        // Even a warning would fail here.
        EXPECT_EQ(r.err, "") << c.name;
    }
}

TEST_F(CleanerTest, ReadsTheExclusionListAndWritesTheOutputFile)
{
    writeFile(path("in.txt"), "free stuff\nget FREEBIES\ncheap car\nfast car\nplain\n");
    // "free" must also match inside "FREEBIES", and "CHEAP" must match "cheap". The blank line
    // must not become an empty entry, which would be found in every keyword.
    writeFile(path("ex.txt"), "free\r\n\r\nCHEAP\n");
    const Result r = run(
        {"--excludes", "--exclude-list", path("ex.txt"), path("in.txt"), "-o", path("out.txt")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(readFile(path("out.txt")), "fast car\r\nplain\r\n");
}

TEST_F(CleanerTest, ShuffleIsRepeatableWithASeed)
{
    // With 300 different lines, two orders will hardly agree by chance.
    std::string input;
    for (int i = 0; i < 300; ++i)
        input += "keyword " + std::to_string(i) + "\n";
    const Result first = run({"--shuffle", "--seed", "7"}, input);
    const Result second = run({"--shuffle", "--seed", "7"}, input);
    EXPECT_EQ(first.status, 0);
    EXPECT_EQ(first.out, second.out);
    // Shows that the seed is really used: a fixed order would pass the comparison above.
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
    // The cases run in the same folder, so in.txt has to survive each of them for the check after
    // the loop.
    for (const Case &c : cases) {
        const Result r = run(c.arguments);
        EXPECT_EQ(r.status, 2) << c.name;
        // rfind with position 0 can match only at the start, so this is a "starts with" test that
        // does not search the whole text.
        EXPECT_EQ(r.err.rfind("lorvandine-clean: ", 0), 0u) << c.name << ": " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << ": " << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << c.name;
        EXPECT_EQ(r.out, "") << c.name;
    }
    // The case that names in.txt as both input and output must be refused before the file is
    // opened for writing, or its content would be lost.
    EXPECT_EQ(readFile(path("in.txt")), "a\n");
}

TEST_F(CleanerTest, AFailedWriteLeavesTheOldOutputFileAndNoTemporaryFile)
{
    // About 690 KB of lines that all differ, so removing duplicates keeps the output far above the
    // size limit below.
    std::string input;
    for (int i = 0; i < 20000; ++i)
        input += "a fairly long keyword number " + std::to_string(i) + "\n";
    writeFile(path("in.txt"), input);
    writeFile(path("out.txt"), "old content");
    // A 64 KiB file-size limit makes the write fail part-way.
    const Result r =
        run({"--duplicates", path("in.txt"), "-o", path("out.txt")}, {}, "ulimit -f 64; ");
    // Writing past the limit also raises SIGXFSZ, which by default kills the process; status 1
    // with a message needs the cleaner to outlive that signal.
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cannot write"), std::string::npos) << r.err;
    EXPECT_EQ(readFile(path("out.txt")), "old content");
    for (const auto &entry : fs::directory_iterator(path("")))
        EXPECT_EQ(entry.path().filename().string().find(".lorvandine-"), std::string::npos)
            << "left behind: " << entry.path();
}

TEST_F(CleanerTest, TakesTheUsersSettingsFromTheConfigurationFileWithoutWritingIt)
{
    // Kept in a string so that the file can be compared byte for byte after the runs.
    const std::string config = "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n"
                               "<Configuration>\r\n  <Common>\r\n    <ExcludeList>\r\n"
                               "      <Count>1</Count>\r\n      <Item0>free</Item0>\r\n"
                               "    </ExcludeList>\r\n    <MinWord>2</MinWord>\r\n"
                               "  </Common>\r\n</Configuration>\r\n";
    fs::create_directories(path("config/Lorvandine"));
    writeFile(path("config/Lorvandine/config.xml"), config);
    const std::string input = "free car\nred car\ncar\nbig red car";

    // "free car" falls to the exclusion list and "car", with one word, to the minimum of 2;
    // neither setting is on the command line.
    Result r = run({"--excludes", "--min-max-words"}, input);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "red car\r\nbig red car\r\n");

    // The command line overrides the file; the file stays as it was.
    writeFile(path("ex.txt"), "big\n");
    r = run({"--excludes", "--min-max-words", "--min-word", "0", "--exclude-list", path("ex.txt")},
            input);
    // The new list replaces the file's instead of adding to it: "free car" is back and "big red
    // car" is gone. A minimum of 0 switches the limit off, so "car" is back too.
    EXPECT_EQ(r.out, "free car\r\nred car\r\ncar\r\n");
    EXPECT_EQ(readFile(path("config/Lorvandine/config.xml")), config);

    // --config names another file; a damaged one gives a warning and the defaults.
    writeFile(path("damaged.xml"), "<Configuration><Common><MinWord>3</MinWord>");
    r = run({"--min-max-words", "--config", path("damaged.xml")}, input);
    EXPECT_EQ(r.status, 0);
    // MinWord is complete in the damaged file, but the Common element around it never ends, so its
    // 3 must not count. If it did, only "big red car" would remain.
    EXPECT_EQ(r.out, "free car\r\nred car\r\ncar\r\nbig red car\r\n");
    EXPECT_EQ(r.err.rfind("lorvandine-clean: warning: " + path("damaged.xml").string(), 0), 0u)
        << r.err;
    EXPECT_NE(r.err.find("line 1"), std::string::npos) << r.err;
    EXPECT_EQ(readFile(path("damaged.xml")), "<Configuration><Common><MinWord>3</MinWord>");

    // Unlike a damaged file, a named file that is missing stops the run.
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

    // Standard output that cannot be written is a failure, not a silent success.
    for (const char *option : {"--help", "--version"}) {
        // Writes to /dev/full fail with "No space left on device". The command is built by hand
        // because standard output needs its own redirection.
        const std::string command = quote(LORVANDINE_CLEAN) + " " + option + " > /dev/full 2> " +
            quote(path("stderr").string());
        // std::system returns a wait status, not the exit status, so it has to be decoded with the
        // macros below.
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
    // A dash taken as a file name would have left such a file in the working directory.
    EXPECT_FALSE(fs::exists("-"));
}

TEST_F(CleanerTest, ConfigFileIsReadExactlyAsNamed)
{
    // The end tag of Configuration is left off, so that each file below can add its own ending.
    const std::string minWord2 = "<Configuration><Common><MinWord>2</MinWord></Common>";
    writeFile(path("myconf"), minWord2 + "</Configuration>");
    // A decoy: if the cleaner added the extension to "myconf", the minimum would be 3 and "red
    // car" would be missing from the output.
    writeFile(path("myconf.xml"),
              "<Configuration><Common><MinWord>3</MinWord></Common>"
              "</Configuration>");
    // The fault comes after Common has ended, so its MinWord of 2 still counts, unlike in a file
    // that breaks off inside Common.
    writeFile(path("after.xml"), minWord2 + "<Broken></Configuration>");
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
        // The input matters only to the /dev/stdin case, where it is the configuration; the
        // keywords come from in.txt in every case.
        const Result r = run(c.arguments, c.input);
        EXPECT_EQ(r.status, c.status) << c.name << ": " << r.err;
        EXPECT_EQ(r.out, c.out) << c.name;
        // Searching for an empty string always succeeds, so a case that expects silence needs its
        // own check.
        if (c.err.empty()) {
            EXPECT_EQ(r.err, "") << c.name;
        } else {
            EXPECT_NE(r.err.find(c.err), std::string::npos) << c.name << ": " << r.err;
        }
    }
}

// Joins the fixture that runs the cleaner with a table of output targets, so that each target
// becomes a test of its own.
class CleanerOutputTargets : public CleanerTest, public ::testing::WithParamInterface<TargetCase>
{
};

TEST_P(CleanerOutputTargets, WritesAsTheShellWouldAndKeepsWhatItMust)
{
    const TargetCase &c = GetParam();
    const fs::path folder = path("targets");
    fs::create_directories(folder);
    Prepared p = prepareTarget(c, folder);
    // Some targets cannot be set up on every machine or by every user; those are reported as
    // skipped, not as failed.
    if (const std::string why = skipReason(c, p); !why.empty())
        GTEST_SKIP() << why;
    if (runAsNobody(c) && std::system("command -v setpriv > /dev/null") != 0)
        GTEST_SKIP() << "setpriv (util-linux) is needed to run the cleaner as nobody";
    // Goes in front of the cleaner's command. The supplementary groups are cleared as well,
    // because one of them could still grant access that nobody should not have.
    const std::string asNobody = runAsNobody(c) ? "setpriv --reuid=" + std::to_string(NobodyUid) +
            " --regid=" + std::to_string(NobodyGid) + " --clear-groups "
                                                : "";
    const Result r = run({"--duplicates", "-o", p.path}, "b\na\nb\n", asNobody);
    // A refused target is a failure to write, so the status must be 1 and not the 2 of bad usage.
    if (c.result == Expect::Refused) {
        EXPECT_EQ(r.status, 1) << r.err;
    }
    // The expected text is the input without its second "b", with CR LF line ends.
    checkTarget(c, p, folder, r.status == 0, r.err, "b\r\na\r\n");
}

INSTANTIATE_TEST_SUITE_P(Targets, CleanerOutputTargets, ::testing::ValuesIn(targetCases()),
                         caseName);

// Starts the cleaner without a shell, so that signals reach it and not a shell around it.
pid_t spawnCleaner(const std::vector<std::string> &arguments)
{
    std::vector<std::string> words {LORVANDINE_CLEAN};
    words.insert(words.end(), arguments.begin(), arguments.end());
    // The pointers lead into the strings of words, so words must be complete before this loop and
    // stay unchanged until the spawn. The null pointer after them marks the end of the list.
    std::vector<char *> argv;
    for (std::string &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    // posix_spawn does not search PATH, so the first word has to be a path to the program.
    posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

TEST_F(CleanerTest, InterruptedRunLeavesNoTemporaryFileAndTheOldOutput)
{
    // Each status is 128 plus the signal's number: 2 gives 130, 15 gives 143 and 1 gives 129.
    struct Case
    {
        const char *name;
        int signal;
        int status;
    } cases[] = {{"SIGINT", SIGINT, 130}, {"SIGTERM", SIGTERM, 143}, {"SIGHUP", SIGHUP, 129}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A name for each signal, because mkfifo fails when the name already exists.
        const fs::path input = path(std::string("in-") + c.name);
        ASSERT_EQ(::mkfifo(input.c_str(), 0600), 0);
        // Held open for reading and writing: the cleaner waits for the rest of its input.
        const int feed = ::open(input.c_str(), O_RDWR);
        ASSERT_GE(feed, 0);
        // Four bytes fit in the pipe's buffer, so this write does not wait although the cleaner
        // has not started yet.
        ASSERT_EQ(::write(feed, "a\nb\n", 4), 4);
        writeFile(path("out.txt"), "old output");

        const pid_t cleaner = spawnCleaner({"--duplicates", input.string(), "-o", path("out.txt")});
        // Must hold before the kill below: a pid of -1 would send the signal to every process the
        // user may signal.
        ASSERT_GT(cleaner, 0);
        bool temporarySeen = false;
        // Waits up to 1000 times 10 ms, about ten seconds. The signal must not go out before the
        // temporary file exists, or the test would not show that it gets removed.
        for (int i = 0; i < 1000 && !temporarySeen; ++i) {
            for (const auto &entry : fs::directory_iterator(path("")))
                temporarySeen |= entry.path().filename().string().rfind(".lorvandine-", 0) == 0;
            if (!temporarySeen)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_TRUE(temporarySeen) << "the output was opened before the input ended";
        ::kill(cleaner, c.signal);
        // The cleaner is waited for before the pipe is closed: closing it first would end the
        // input and could let the run finish normally. The files are looked at only after the
        // cleaner has ended, when its clean-up is over.
        int raw = 0;
        ::waitpid(cleaner, &raw, 0);
        ::close(feed);
        // The cleaner has to catch the signal and exit by itself; a process killed by the signal
        // has no exit status to compare.
        EXPECT_TRUE(WIFEXITED(raw)) << "ended by the signal instead of exiting";
        EXPECT_EQ(WEXITSTATUS(raw), c.status);
        EXPECT_EQ(readFile(path("out.txt")), "old output");
        for (const auto &entry : fs::directory_iterator(path("")))
            EXPECT_NE(entry.path().filename().string().rfind(".lorvandine-", 0), 0u)
                << "left behind: " << entry.path();
    }
}

} // namespace
