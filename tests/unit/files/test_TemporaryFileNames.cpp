/*
 * Checks which leftover temporary files are removed and which folder is chosen for new ones. The
 * removal goes by the process number inside the name, so the test forks a child and waits for it
 * to get a number that is no longer running. The folder test changes TMPDIR for the whole process
 * and puts it back at the end.
 */
#include "files/TemporaryFileNames.h"

#include "tests/support/FileTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

TEST(TemporaryFileNames, StaleTemporaryFilesOfEndedProcessesAreRemoved)
{
    TemporaryFolder folder;
    // A process that has ended: its number is free until reused.
    const pid_t ended = ::fork();
    if (ended == 0)
        ::_exit(0);
    ::waitpid(ended, nullptr, 0);
    const std::string mine = ".lorvandine-" + std::to_string(::getpid()) + "-abc123.tmp";
    const std::string dead = ".lorvandine-" + std::to_string(ended) + "-abc123.tmp";
    // A second form of name, with the process number after ".tmp-" and a counter behind it; it is
    // recognised as well.
    const std::string earlier = ".config.xml.tmp-" + std::to_string(ended) + "-7";
    for (const std::string &name :
         {mine, dead, earlier, std::string("config.xml"), std::string(".lorvandine-1-abc123.tmp")})
        writeBytes(folder.path() / name, "x");

    // The two are dead and earlier; config.xml carries no process number and stays.
    EXPECT_EQ(RemoveStaleTemporaryFiles(folder.path().string()), 2);
    EXPECT_TRUE(fs::exists(folder.path() / mine)) << "this process still runs";
    EXPECT_TRUE(fs::exists(folder.path() / ".lorvandine-1-abc123.tmp")) << "init still runs";
    EXPECT_TRUE(fs::exists(folder.path() / "config.xml"));
    EXPECT_FALSE(fs::exists(folder.path() / dead));
    EXPECT_FALSE(fs::exists(folder.path() / earlier));
}

TEST(TemporaryFileNames, TemporaryFolderIsTheGivenOneElseTmpdirElseTmp)
{
    const char *saved = std::getenv("TMPDIR");
    // Copied because the pointer from getenv may no longer be valid once setenv has run.
    const std::optional<std::string> before =
        saved ? std::optional<std::string>(saved) : std::nullopt;
    ::setenv("TMPDIR", "/scratch", 1);
    EXPECT_EQ(ChosenTemporaryFolder(std::string("/given")), "/given");
    EXPECT_EQ(ChosenTemporaryFolder(), "/scratch");
    ::setenv("TMPDIR", "", 1);
    EXPECT_EQ(ChosenTemporaryFolder(), "/tmp") << "an empty TMPDIR";
    ::unsetenv("TMPDIR");
    EXPECT_EQ(ChosenTemporaryFolder(), "/tmp");
    if (before)
        ::setenv("TMPDIR", before->c_str(), 1);
}

} // namespace
