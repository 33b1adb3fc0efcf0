/*
 * Leaves behind the copy that a rewrite makes of a file's old bytes and checks what
 * RestoreInterruptedRewrites does with it. A forked child makes the copy and changes the file,
 * then ends, so that the process number in the copy's name belongs to no running process. The
 * parent may alter the file or the copies before it asks for the restoring. XDG_STATE_HOME points
 * into the temporary folder for the length of a case and is unset afterwards.
 */
#include "files/RewriteBackup.h"

#include "tests/support/FileTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The copies in folder.
std::vector<fs::path> copiesIn(const fs::path &folder)
{
    std::vector<fs::path> copies;
    for (const auto &entry : fs::directory_iterator(folder))
        if (entry.path().extension() == ".backup")
            copies.push_back(entry.path());
    return copies;
}

// Runs work in a process that then ends, as one killed part-way would.
void inEndedProcess(const std::function<void()> &work)
{
    // The child leaves through _exit, which skips exit handlers and the test framework's own
    // ending. The parent waits for it, so its number is no longer in use when this returns.
    const pid_t child = ::fork();
    if (child == 0) {
        work();
        ::_exit(0);
    }
    ::waitpid(child, nullptr, 0);
}

// Leaves a copy of file's bytes behind, made by a process that has ended, then writes "NEW"
// over the start of the file, as the rewrite would have.
void leaveCopyOf(const fs::path &file)
{
    inEndedProcess([&] {
        const int fd = ::open(file.c_str(), O_RDWR);
        // The copy has to be made before the write below, or it would hold the changed bytes. The
        // object is destroyed when the lambda returns; after keep() the file it made is still
        // found in the folder.
        RewriteBackup copy(fd, file.string());
        copy.keep();
        if (::pwrite(fd, "NEW", 3, 0) != 3)
            ::_exit(1);
    });
}

TEST(RewriteBackup, CopiesLeftByEndedProcessesAreRestoredOrReportedNeverDropped)
{
    struct Case
    {
        const char *name;
        std::function<void(const fs::path &file)> afterwards; // what happened to the file since
        bool restored;
        const char *problem;
    };
    const Case cases[] = {
        {"the file as the rewrite left it", [](const fs::path &) {}, true, ""},
        {"another file took its name",
         [](const fs::path &file) {
             // Removing first makes a different file under the same name; writing over it would
             // leave it the very file that was copied.
             fs::remove(file);
             writeBytes(file, "a newer file\n");
         },
         false, "another file has taken its name"},
        {"the file is gone", [](const fs::path &file) { fs::remove(file); }, false,
         "No such file or directory"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A folder for each case, so that a copy kept on purpose in one is not found by the next.
        TemporaryFolder folder;
        ::setenv("XDG_STATE_HOME", (folder.path() / "state").c_str(), 1);
        const fs::path file = folder.path() / "list.txt";
        const std::string old = "old line\nanother\n";
        writeBytes(file, old);
        leaveCopyOf(file);
        c.afterwards(file);
        // Taken after the case's change and before the restoring, so the comparison below shows
        // what the restoring itself did.
        const std::string before = fs::exists(file) ? readBytes(file) : "";

        const std::vector<InterruptedRewrite> found =
            RestoreInterruptedRewrites(folder.path().string());
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].target, file.string());
        EXPECT_EQ(found[0].restored, c.restored);
        EXPECT_NE(found[0].problem.find(c.problem), std::string::npos) << found[0].problem;
        if (c.restored) {
            // The start of the file read "NEW line" after the child's write; restoring brings back
            // the full old text and then removes the copy.
            EXPECT_EQ(readBytes(file), old);
            EXPECT_TRUE(copiesIn(folder.path()).empty());
        } else {
            EXPECT_EQ(fs::exists(file) ? readBytes(file) : "", before) << "left as it is";
            ASSERT_EQ(copiesIn(folder.path()).size(), 1u) << "the old bytes are kept";
            // The report names the copy that was kept, so a user can find the old bytes.
            EXPECT_EQ(copiesIn(folder.path())[0].string(), found[0].backup);
        }
        ::unsetenv("XDG_STATE_HOME");
    }
}

TEST(RewriteBackup, IncompleteForeignOrLiveCopiesAreNotRestored)
{
    TemporaryFolder folder;
    ::setenv("XDG_STATE_HOME", (folder.path() / "state").c_str(), 1);
    const fs::path file = folder.path() / "list.txt";
    writeBytes(file, "old\n");
    leaveCopyOf(file);
    // Throws, and so fails the test, if the child left no copy.
    const fs::path complete = copiesIn(folder.path()).at(0);
    const std::string copy = readBytes(complete);

    // Cut short before its header went in (zeros where it goes): the file was never touched.
    fs::path cutShort = complete;
    cutShort.replace_filename(".lorvandine-999999-aaaaaa.backup");
    writeBytes(cutShort, std::string(4096, '\0') + "old\n");
    // Of this very process, which still runs.
    const fs::path running =
        folder.path() / (".lorvandine-" + std::to_string(::getpid()) + "-bbbbbb.backup");
    // Holds the bytes of a complete copy, so nothing but the process number in its name keeps it
    // from being restored.
    writeBytes(running, copy);
    // Left in place, the complete copy would be restored and hide what happens to the other two.
    fs::remove(complete);

    EXPECT_TRUE(RestoreInterruptedRewrites(folder.path().string()).empty());
    EXPECT_FALSE(fs::exists(cutShort)) << "an incomplete copy is of no use";
    EXPECT_TRUE(fs::exists(running));
    // "old" was overwritten with "NEW" by the child and has not been put back.
    EXPECT_EQ(readBytes(file), "NEW\n");

    // Giving a file to another user takes root, so this part is skipped for other users.
    if (::geteuid() == 0) {
        // Another user's copy could say anything about our files.
        fs::path foreign = folder.path() / ".lorvandine-999998-cccccc.backup";
        writeBytes(foreign, copy);
        ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
        EXPECT_TRUE(RestoreInterruptedRewrites(folder.path().string()).empty());
        EXPECT_TRUE(fs::exists(foreign));
        EXPECT_EQ(readBytes(file), "NEW\n");
    }
    ::unsetenv("XDG_STATE_HOME");
}

} // namespace
