/*
 * Checks which paths count as naming one of this process's own descriptors, and which descriptors
 * count as open for writing. Both tests open /dev/null and compare against tables; the first then
 * adds symbolic links, where the two lookups differ.
 */
#include "files/OwnDescriptors.h"

#include "files/PosixFile.h"
#include "tests/support/FileTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace {

TEST(OwnDescriptors, NamesInProcAreThisProcesssDescriptorsOnly)
{
    const FileDescriptor open(::open("/dev/null", O_WRONLY | O_CLOEXEC));
    ASSERT_GE(open.get(), 0);
    const std::string number = std::to_string(open.get());
    // The same number under the parent process. It must give -1 even if the parent has such a
    // descriptor open.
    const std::string other = "/proc/" + std::to_string(::getppid()) + "/fd/" + number;
    struct Case
    {
        std::string path;
        int at;    // OwnDescriptorAt: the path itself
        int named; // OwnDescriptorNamed: links followed
    };
    // The rows giving -1 cover another process, a name that is not a number, a number with no open
    // descriptor, a different /proc folder and an ordinary device.
    const Case cases[] = {
        {"/proc/self/fd/" + number, open.get(), open.get()},
        {"/proc/thread-self/fd/" + number, open.get(), open.get()},
        {"/proc/" + std::to_string(::getpid()) + "/task/" + std::to_string(::gettid()) + "/fd/" +
             number,
         open.get(), open.get()},
        // /dev/fd leads to /proc/self/fd: the folder is resolved, the name is the number.
        {"/dev/fd/" + number, open.get(), open.get()},
        {other, -1, -1},
        {"/proc/self/fd/x1", -1, -1},
        {"/proc/self/fd/1234567890", -1, -1},
        {"/proc/self/fdinfo/" + number, -1, -1},
        {"/dev/null", -1, -1},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(OwnDescriptorAt(c.path), c.at) << c.path;
        EXPECT_EQ(OwnDescriptorNamed(c.path), c.named) << c.path;
    }
    // A link of the user's own to the descriptor is followed by Named only.
    TemporaryFolder folder;
    const std::string link = folder.file("out");
    std::filesystem::create_symlink("/proc/self/fd/" + number, link);
    EXPECT_EQ(OwnDescriptorAt(link), -1);
    EXPECT_EQ(OwnDescriptorNamed(link), open.get());
    // Two links in a row, out2 to out to /proc/self/fd, so following just one would not be enough.
    std::filesystem::create_symlink(link, folder.file("out2"));
    EXPECT_EQ(OwnDescriptorNamed(folder.file("out2")), open.get());
}

// O_PATH opens the file without read or write access, so it counts as not writing.
TEST(OwnDescriptors, OpenForWritingMeansAWritingAccessMode)
{
    const struct
    {
        int flags;
        bool writing;
    } cases[] = {
        {O_RDONLY, false},
        {O_WRONLY, true},
        {O_RDWR, true},
        {O_PATH, false},
    };
    for (const auto &c : cases) {
        const FileDescriptor file(::open("/dev/null", c.flags | O_CLOEXEC));
        ASSERT_GE(file.get(), 0);
        EXPECT_EQ(IsOpenForWriting(file.get()), c.writing) << c.flags;
    }
    // An invalid descriptor is answered with false, not an error.
    EXPECT_FALSE(IsOpenForWriting(-1));
}

} // namespace
