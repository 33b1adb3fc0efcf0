/*
 * Checks FileReplacer, which collects output through write and puts it at its path on commit, and
 * replaceFile, which does this in one call. A parameterised test runs both ordinary and
 * unprivileged attempts over a shared table of targets. The other tests cover failure, abandonment
 * before commit, large output and the removal of temporary files left by ended processes.
 */
#include "settings/FileReplacer.h"

#include "SettingsTestSupport.h"

#include "tests/FileSizeLimit.h"
#include "tests/ReplacementTargets.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

#include <grp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace replacement;

namespace {

struct Outcome
{
    bool ok = false;
    std::string message;
};

// Turns the exception into a value, so that the outcome can also be sent through a pipe from a
// child process.
Outcome attempt(const std::string &path, const std::string &bytes)
{
    try {
        replaceFile(path, bytes);
        return {true, {}};
    } catch (const FileReplaceError &e) {
        return {false, e.what()};
    }
}

// The same in a child process that has become nobody, for the rows of an ordinary user.
Outcome attemptAsNobody(const std::string &path, const std::string &bytes)
{
    int channel[2];
    if (::pipe(channel) != 0)
        return {false, "no pipe"};
    const pid_t child = ::fork();
    // The child leaves through _exit, so it does not return into the test runner or destroy the
    // parent's temporary folder.
    if (child == 0) {
        ::close(channel[0]);
        Outcome outcome {false, "cannot become nobody"};
        // Groups and gid are dropped before the uid, because a process that has given up root may
        // no longer change them.
        if (::setgroups(0, nullptr) == 0 && ::setgid(NobodyGid) == 0 && ::setuid(NobodyUid) == 0)
            outcome = attempt(path, bytes);
        // The first character is the success flag and the rest is the message, so a failure
        // "denied" travels as "0denied".
        const std::string report = (outcome.ok ? "1" : "0") + outcome.message;
        [[maybe_unused]] const ssize_t written = ::write(channel[1], report.data(), report.size());
        ::_exit(0);
    }
    ::close(channel[1]);
    std::string report;
    char buffer[512];
    // Reading ends when the last write end is closed, which is why the parent closed its own copy
    // before this loop.
    for (ssize_t got; (got = ::read(channel[0], buffer, sizeof buffer)) > 0;)
        report.append(buffer, static_cast<std::size_t>(got));
    ::close(channel[0]);
    ::waitpid(child, nullptr, 0);
    // Even a success sends "1", so an empty report means the child ended before it could write.
    if (report.empty())
        return {false, "the child reported nothing"};
    return {report[0] == '1', report.substr(1)};
}

class FileReplacerTargets : public ::testing::TestWithParam<TargetCase>
{
};

TEST_P(FileReplacerTargets, WritesAsTheShellWouldAndKeepsWhatItMust)
{
    const TargetCase &c = GetParam();
    TemporaryFolder folder;
    Prepared p = prepareTarget(c, folder.path());
    // The target is prepared first, since the reason to skip can depend on how that went.
    if (const std::string why = skipReason(c, p); !why.empty())
        GTEST_SKIP() << why;
    const std::string bytes = "new bytes\r\n";
    const Outcome outcome =
        runAsNobody(c) ? attemptAsNobody(p.path, bytes) : attempt(p.path, bytes);
    checkTarget(c, p, folder.path(), outcome.ok, outcome.message, bytes);
}

INSTANTIATE_TEST_SUITE_P(Targets, FileReplacerTargets, ::testing::ValuesIn(targetCases()),
                         caseName);

TEST(FileReplacer, FailuresLeaveTheOldFileWholeAndNoTemporaryFile)
{
    TemporaryFolder folder;
    const std::string path = folder.file("out.txt");
    const std::string old(4096, 'o');
    writeBytes(path, old);
    {
        // A full disk, as far as this process can tell.
        const FileSizeLimit limit(100);
        EXPECT_THROW(replaceFile(path, std::string(8192, 'n')), FileReplaceError);
    }
    {
        // Abandoned part-way: the object goes without commit.
        FileReplacer replacer(path);
        // Leaving the block destroys the object without commit, which must discard what was
        // written.
        replacer.write("half of it");
    }
    EXPECT_EQ(readBytes(path), old);
    // The single entry is out.txt, so neither attempt left a temporary file beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1);

    // A new file given up on is not left behind either.
    {
        FileReplacer replacer(folder.file("new.txt"));
        replacer.write("x");
    }
    EXPECT_FALSE(fs::exists(folder.file("new.txt")));
}

TEST(FileReplacer, StreamsLargeOutputInPieces)
{
    TemporaryFolder folder;
    const std::string path = folder.file("out.txt");
    std::string expected;
    FileReplacer replacer(path);
    // These short lines add up to about 739 KB in small pieces; the single piece of 200000 bytes
    // after them tests a large write following many small ones.
    for (int i = 0; i < 50000; ++i) {
        const std::string line = "keyword " + std::to_string(i) + "\r\n";
        replacer.write(line);
        expected += line;
    }
    replacer.write(std::string(200000, 'z'));
    expected += std::string(200000, 'z');
    EXPECT_FALSE(fs::exists(path)) << "nothing in place before commit";
    replacer.commit();
    EXPECT_EQ(readBytes(path), expected);
}

TEST(FileReplacer, StaleTemporaryFilesOfEndedProcessesAreRemoved)
{
    TemporaryFolder folder;
    // A process that has ended: its number is free until reused.
    const pid_t ended = ::fork();
    // The child ends at once, and waitpid then reaps it. Until that happens its number would still
    // belong to a process.
    if (ended == 0)
        ::_exit(0);
    ::waitpid(ended, nullptr, 0);
    // The process number in the name decides whether a temporary file is stale; two forms of name
    // are recognised.
    const std::string mine = ".lorvandine-" + std::to_string(::getpid()) + "-abc123.tmp";
    const std::string dead = ".lorvandine-" + std::to_string(ended) + "-abc123.tmp";
    const std::string earlier = ".config.xml.tmp-" + std::to_string(ended) + "-7";
    for (const std::string &name :
         {mine, dead, earlier, std::string("config.xml"), std::string(".lorvandine-1-abc123.tmp")})
        writeBytes(folder.path() / name, "x");

    // Of the five files only the two that carry the ended process's number go, one for each form
    // of name.
    EXPECT_EQ(removeStaleTemporaryFiles(folder.path().string()), 2);
    EXPECT_TRUE(fs::exists(folder.path() / mine)) << "this process still runs";
    EXPECT_TRUE(fs::exists(folder.path() / ".lorvandine-1-abc123.tmp")) << "init still runs";
    EXPECT_TRUE(fs::exists(folder.path() / "config.xml"));
    EXPECT_FALSE(fs::exists(folder.path() / dead));
    EXPECT_FALSE(fs::exists(folder.path() / earlier));
}

} // namespace
