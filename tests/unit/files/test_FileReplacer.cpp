/*
 * Tests how a file's content is replaced, either by a new file put in its place or, when it has a
 * second name or is a mount point, by rewriting it where it is. Helpers fork children so that
 * resource limits, seccomp filters, dropped privileges and signals end with the child, which
 * reports through a pipe or its wait status. Filters pick their target by descriptor number, so
 * they are installed just before the replacer opens its file. The parent then checks bytes, inode,
 * block counts and leftover files, and runs the restore where a copy stayed behind.
 */
#include "files/FileReplacer.h"
#include "files/RewriteBackup.h"
#include "files/TemporaryFileCleanup.h"

#include "tests/support/FileTestSupport.h"

#include "tests/support/FileSizeLimit.h"
#include "tests/support/ReplacementTargets.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace replacement;

namespace {

// The result of one replacement; message stays empty on success and holds the exception's text on
// failure.
struct Outcome
{
    bool ok = false;
    std::string message;
};

// Turns FileReplaceError into an Outcome so that it can cross a process boundary. Other exceptions
// pass through.
Outcome attempt(const std::string &path, const std::string &bytes)
{
    try {
        ReplaceFile(path, bytes);
        return {true, {}};
    } catch (const FileReplaceError &e) {
        return {false, e.what()};
    }
}

// What a child process reports: whether it succeeded, and its message.
Outcome inChild(const std::function<Outcome()> &work)
{
    // The child writes one report into the pipe and the parent reads it. The first byte is the
    // verdict and the rest the message, so "0File too large" becomes ok = false with "File too
    // large".
    int channel[2];
    if (::pipe(channel) != 0)
        return {false, "no pipe"};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        // The work runs on a copy of the parent's memory: what it changes in captured variables is
        // lost, and only the returned Outcome gets back. _exit then skips the exit handlers and
        // buffered output inherited from the test process.
        const Outcome outcome = work();
        const std::string report = (outcome.ok ? "1" : "0") + outcome.message;
        [[maybe_unused]] const ssize_t written = ::write(channel[1], report.data(), report.size());
        ::_exit(0);
    }
    ::close(channel[1]);
    std::string report;
    char buffer[512];
    // Reads until end of file, which comes only because the parent has closed its own writing end.
    // Waiting for the child before reading could hang if the report were larger than the pipe
    // holds.
    for (ssize_t got; (got = ::read(channel[0], buffer, sizeof buffer)) > 0;)
        report.append(buffer, static_cast<std::size_t>(got));
    ::close(channel[0]);
    ::waitpid(child, nullptr, 0);
    // A child that died before its write leaves the pipe empty; this also keeps report[0] below
    // from reading an empty string.
    if (report.empty())
        return {false, "the child reported nothing"};
    return {report[0] == '1', report.substr(1)};
}

// Runs the row in a child process where it needs one: as nobody, or with its standard output
// on a file.
Outcome attemptRow(const TargetCase &c, const Prepared &p, const std::string &bytes)
{
    if (!runAsNobody(c) && p.standardOutput.empty())
        return attempt(p.path, bytes);
    return inChild([&]() -> Outcome {
        if (!p.standardOutput.empty()) {
            // Append and truncate are told apart because they decide where later output lands: at
            // the end of the file, or at the descriptor's own offset.
            const int flags = O_WRONLY | (p.appendOutput ? O_APPEND : O_TRUNC);
            const int fd = ::open(p.standardOutput.c_str(), flags);
            // The header goes out before the replacement and the footer after it, both through
            // descriptor 1, so the file shows whether earlier output survives and where later
            // output continues.
            if (fd < 0 || ::dup2(fd, 1) != 1 ||
                ::write(1, OutputHeader.data(), OutputHeader.size()) < 0)
                return {false, "cannot redirect standard output"};
        }
        // The order matters: groups and group id must change while the process is still root,
        // since setuid gives up the right to do so. Standard output was opened above, with the
        // privileges still there.
        if (runAsNobody(c) &&
            (::setgroups(0, nullptr) != 0 || ::setgid(NobodyGid) != 0 || ::setuid(NobodyUid) != 0))
            return {false, "cannot become nobody"};
        const Outcome outcome = attempt(p.path, bytes);
        if (!p.standardOutput.empty() && ::write(1, OutputFooter.data(), OutputFooter.size()) < 0)
            return {false, "cannot write the footer"};
        // The footer is written whether or not the replacement succeeded; the attempt's own
        // outcome is what gets reported.
        return outcome;
    });
}

class FileReplacerTargets : public ::testing::TestWithParam<TargetCase>
{
};

// One run per row of targetCases(): prepare the target, skip if this machine or user cannot
// provide it, attempt the replacement, then let checkTarget compare the result with the row.
TEST_P(FileReplacerTargets, WritesAsTheShellWouldAndKeepsWhatItMust)
{
    const TargetCase &c = GetParam();
    TemporaryFolder folder;
    Prepared p = prepareTarget(c, folder.path());
    if (const std::string why = skipReason(c, p); !why.empty())
        GTEST_SKIP() << why;
    const std::string bytes = "new bytes\r\n";
    const Outcome outcome = attemptRow(c, p, bytes);
    checkTarget(c, p, folder.path(), outcome.ok, outcome.message, bytes);
}

INSTANTIATE_TEST_SUITE_P(Targets, FileReplacerTargets, ::testing::ValuesIn(targetCases()),
                         caseName);

// Three ways to fail before commit: a write that hits a limit, an object destroyed early over an
// existing file, and the same for a file that did not exist.
TEST(FileReplacer, FailuresLeaveTheOldFileWholeAndNoTemporaryFile)
{
    TemporaryFolder folder;
    const std::string path = folder.file("out.txt");
    const std::string old(4096, 'o');
    writeBytes(path, old);
    {
        // A full disk, as far as this process can tell.
        const FileSizeLimit limit(100);
        EXPECT_THROW(ReplaceFile(path, std::string(8192, 'n')), FileReplaceError);
    }
    {
        // Abandoned part-way: the object goes without commit.
        FileReplacer replacer(path);
        replacer.write("half of it");
    }
    EXPECT_EQ(readBytes(path), old);
    // The one entry is out.txt itself; a temporary file left behind would make it two.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1);

    // A new file given up on is not left behind either.
    {
        FileReplacer replacer(folder.file("new.txt"));
        replacer.write("x");
    }
    EXPECT_FALSE(fs::exists(folder.file("new.txt")));
}

// A file with a second name, which makes it be written in place.
fs::path linkedFile(const fs::path &folder, const std::string &old)
{
    // Both names share one inode. Putting a new file under one name would leave the other with the
    // old bytes, so tests read other.txt too.
    const fs::path file = folder / "out.txt";
    writeBytes(file, old);
    fs::create_hard_link(file, folder / "other.txt");
    return file;
}

// The descriptor the next open of this process gets.
int nextDescriptor()
{
    // The kernel hands out the lowest free number, so opening and closing a file reveals the next
    // one. The answer holds only until something else in the process opens or closes a descriptor.
    const int fd = ::open("/dev/null", O_RDONLY);
    ::close(fd);
    return fd;
}

// Makes every later fsync of descriptor fd in this process fail with EIO, as a failing disk
// would after the bytes were written.
bool failEverySync(int fd)
{
    // Jump counts are relative to the next instruction. Any call but fsync skips three and lands
    // on ALLOW; fsync on another descriptor skips one and lands there too; only a match on both
    // falls through to ERRNO, and the call is never carried out.
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_fsync, 0, 3),
        // The low half of the first argument, on a little-endian machine.
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(fd), 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EIO),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program {static_cast<unsigned short>(std::size(filter)), filter};
    // An unprivileged process may install a filter only after setting no_new_privs. Neither can be
    // undone, so this belongs in a child process. The filter covers the calling thread and threads
    // it starts later.
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
        ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// A file system of about 1 MiB or less mounted in a folder for the scope: a tmpfs, or an
// ext2 image, which has no fallocate. Needs root; unavailable() says why it could not be made.
class SmallFileSystem
{
public:
    // The constructor does not throw when mounting fails: it records the reason, and callers must
    // check unavailable() before using path(). A type other than "tmpfs" gives the ext2 image.
    SmallFileSystem(const fs::path &folder, const std::string &type)
        : m_path(folder / "mounted")
    {
        fs::create_directories(m_path);
        if (::geteuid() != 0) {
            m_unavailable = "mounting needs root";
            return;
        }
        std::string command;
        if (type == "tmpfs") {
            command = "mount -t tmpfs -o size=64k tmpfs '" + m_path.string() + "'";
        } else {
            const std::string image = (folder / "ext2.img").string();
            command = "truncate -s 1M '" + image + "' && mkfs.ext2 -q -F '" + image +
                "' && mount -o loop '" + image + "' '" + m_path.string() + "'";
        }
        // The commands are chained with &&, so a zero status means that each step worked, the
        // mount last.
        m_mounted = std::system((command + " > /dev/null 2>&1").c_str()) == 0;
        if (!m_mounted)
            m_unavailable = "cannot mount a small " + type + " here (" + command + ")";
    }
    // A lazy unmount detaches the folder even while something still holds it open. It has to
    // happen before the surrounding temporary folder is removed.
    ~SmallFileSystem()
    {
        if (m_mounted)
            ::umount2(m_path.c_str(), MNT_DETACH);
    }
    // A copy would unmount the same folder a second time.
    SmallFileSystem(const SmallFileSystem &) = delete;
    SmallFileSystem &operator=(const SmallFileSystem &) = delete;

    const fs::path &path() const { return m_path; }
    const std::string &unavailable() const { return m_unavailable; }

private:
    fs::path m_path;
    bool m_mounted = false;
    std::string m_unavailable;
};

// Each row makes the rewrite of a hard-linked file fail in a different way, and both names must
// still show the old bytes afterwards. Rows without a note expect a refusal before the file is
// touched; the sync rows fail after writing and expect the old content to be put back.
TEST(FileReplacer, InPlaceFailuresLeaveTheOldBytesAndSaySo)
{
    struct Case
    {
        const char *name;
        const char *fileSystem; // "": the test's folder
        bool limited;           // a file-size limit below the result
        bool syncFails;
        // How many bytes of the result the replacer may hold in memory; with 512 the 2 MiB result
        // has to go to $TMPDIR.
        std::size_t keptInMemory;
        const char *reason;
        const char *note; // what the message adds once the file was touched; none: refused
                          // before
    };
    constexpr std::size_t Default = FileReplacer::DefaultKeptInMemory;
    const Case cases[] = {
        {"file-size limit below the result", "", true, false, Default, "File too large", ""},
        {"full tmpfs", "tmpfs", false, false, Default, "No space left on device", ""},
        {"full ext2, no fallocate", "ext2", false, false, Default, "No space left on device", ""},
        {"sync fails, result in memory", "", false, true, Default, "Input/output error",
         "the old content was put back"},
        {"sync fails, result in $TMPDIR", "", false, true, 512, "Input/output error",
         "the old content was put back"},
    };
    std::string old;
    // 17,890 bytes in all, small enough to fit on the 64 KiB tmpfs.
    for (int i = 0; i < 1000; ++i)
        old += "precious line " + std::to_string(i) + "\n";
    // 2 MiB, which exceeds the 100 KiB limit, the 64 KiB tmpfs and the 1 MiB ext2 image alike.
    const std::string result(2 << 20, 'n');
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryFolder folder;
        // Declared after folder and so destroyed before it: the file system is unmounted before
        // the folder around it goes.
        std::optional<SmallFileSystem> small;
        fs::path where = folder.path();
        if (*c.fileSystem) {
            small.emplace(folder.path(), c.fileSystem);
            if (!small->unavailable().empty()) {
                std::cout << "[  SKIPPED ] " << c.name << ": " << small->unavailable() << "\n";
                continue;
            }
            where = small->path();
        }
        // Lies in the test's folder and not on the small file system, so that a full target does
        // not also mean a full $TMPDIR.
        const fs::path spill = folder.path() / "spill";
        fs::create_directory(spill);
        const fs::path file = linkedFile(where, old);
        struct stat before
        {
        };
        ASSERT_EQ(::stat(file.c_str(), &before), 0);

        // The environment, the size limit and the filter all last as long as the process that sets
        // them, so they are confined to the child.
        const Outcome outcome = inChild([&]() -> Outcome {
            ::setenv("TMPDIR", spill.c_str(), 1);
            std::optional<FileSizeLimit> limit;
            if (c.limited)
                limit.emplace(100 * 1024);
            // The file is the first thing the replacer opens.
            if (c.syncFails && !failEverySync(nextDescriptor()))
                return {false, "no seccomp filter"};
            try {
                FileReplacer replacer(file.string(), c.keptInMemory);
                replacer.write(result);
                replacer.commit();
                return {true, {}};
            } catch (const FileReplaceError &e) {
                return {false, e.what()};
            }
        });
        EXPECT_FALSE(outcome.ok);
        EXPECT_NE(outcome.message.find(c.reason), std::string::npos) << outcome.message;
        // The note must appear when the file was touched. Otherwise the message must not speak of
        // putting anything back, as nothing had been changed.
        if (*c.note) {
            EXPECT_NE(outcome.message.find(c.note), std::string::npos) << outcome.message;
        } else {
            EXPECT_EQ(outcome.message.find("put back"), std::string::npos)
                << "refused before the file was touched: " << outcome.message;
        }
        EXPECT_EQ(readBytes(file), old);
        EXPECT_EQ(readBytes(where / "other.txt"), old);
        struct stat after
        {
        };
        ASSERT_EQ(::stat(file.c_str(), &after), 0);
        // The same inode shows that the old content went back into the same file and not into a
        // new one under its name.
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_size, before.st_size);
        EXPECT_TRUE(fs::is_empty(spill)) << "nothing left in $TMPDIR";
        if (c.syncFails) {
            // Put back, but the disk never confirmed it: the copy stays for the next start,
            // which puts the same bytes back and removes it.
            EXPECT_NE(outcome.message.find("a copy is kept in"), std::string::npos)
                << outcome.message;
            // Runs in the parent, which does not carry the child's failing fsync.
            const std::vector<InterruptedRewrite> found = RestoreInterruptedRewrites(where);
            ASSERT_EQ(found.size(), 1u);
            EXPECT_TRUE(found[0].restored) << found[0].problem;
            EXPECT_EQ(readBytes(file), old);
        }
        // By now the sync rows have had their copy removed by the restore, so no row may leave one
        // of the replacer's own files.
        for (const auto &entry : fs::directory_iterator(where))
            EXPECT_EQ(entry.path().filename().string().find(".lorvandine-"), std::string::npos)
                << "left behind: " << entry.path();
    }
}

// Only 1000 bytes may stay in memory, so the very first piece of 1234 already exceeds that. The
// result must arrive under both names, and the spill folder must be empty at the end.
TEST(FileReplacer, InPlaceRewriteOfAResultLargerThanMemoryGoesThroughTmpdir)
{
    TemporaryFolder folder;
    const fs::path spill = folder.path() / "spill";
    fs::create_directory(spill);
    const fs::path file = linkedFile(folder.path(), std::string(5000, 'o'));
    std::string expected;
    for (int i = 0; i < 50000; ++i)
        expected += "keyword " + std::to_string(i) + "\r\n";
    const Outcome outcome = inChild([&]() -> Outcome {
        ::setenv("TMPDIR", spill.c_str(), 1);
        FileReplacer replacer(file.string(), 1000);
        // The 738,890 bytes take 599 writes, the last of 958 bytes because substr stops at the
        // end. Pieces cut across lines, so a lost or repeated piece would show in the comparison.
        for (std::size_t at = 0; at < expected.size(); at += 1234)
            replacer.write(std::string_view(expected).substr(at, 1234));
        replacer.commit();
        return {true, {}};
    });
    EXPECT_TRUE(outcome.ok) << outcome.message;
    EXPECT_EQ(readBytes(file), expected);
    EXPECT_EQ(readBytes(folder.path() / "other.txt"), expected);
    EXPECT_TRUE(fs::is_empty(spill));
}

// The target does not exist beforehand, so its absence after 938,890 bytes have been written shows
// that they are kept elsewhere until commit.
TEST(FileReplacer, StreamsLargeOutputInPieces)
{
    TemporaryFolder folder;
    const std::string path = folder.file("out.txt");
    std::string expected;
    FileReplacer replacer(path);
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

// Names in folder that the replacer gives its own files.
std::vector<std::string> ownFilesIn(const fs::path &folder)
{
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().starts_with(".lorvandine-"))
            names.push_back(entry.path().filename().string());
    return names;
}

// Stops a rewrite in place between two writes: every pwrite to one descriptor traps into a
// handler that does it (with pwritev, which is not trapped) and, before the given one, calls
// atStop, so that the file is part new and part old at that moment.
namespace trap {

// Only children install the trap, so the parent's count stays 0 and each forked child starts from
// there.
int writes = 0;
int stopBefore = 2;
void (*atStop)() = nullptr;

// The kernel skips the trapped call and raises SIGSYS instead. The registers are those of an
// x86-64 system call: RDI the descriptor, RSI the buffer, RDX the length, R10 the offset.
extern "C" void onTrappedWrite(int, siginfo_t *, void *context)
{
    greg_t *r = static_cast<ucontext_t *>(context)->uc_mcontext.gregs;
    // The count goes up first, so with stopBefore at 2 the first write passes and atStop runs
    // ahead of the second. If atStop returns, that write is then carried out as usual.
    if (++writes == stopBefore && atStop)
        atStop();
    iovec piece {reinterpret_cast<void *>(r[REG_RSI]), static_cast<std::size_t>(r[REG_RDX])};
    const ssize_t written =
        ::pwritev(static_cast<int>(r[REG_RDI]), &piece, 1, static_cast<off_t>(r[REG_R10]));
    // RAX is where the interrupted caller finds its result. A raw system call reports failure as a
    // negative error number, which the C library turns into -1 and errno.
    r[REG_RAX] = written < 0 ? -errno : written;
}

// The handler must be in place before the filter, as SIGSYS would otherwise end the process at the
// first trapped write.
bool trapWritesTo(int fd, void (*stop)())
{
    atStop = stop;
    struct sigaction action
    {
    };
    action.sa_sigaction = onTrappedWrite;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGSYS, &action, nullptr);
    // Same jumps as in failEverySync, but for pwrite64 and with TRAP as the match. A pwrite to the
    // same descriptor inside the handler would be fatal, because SIGSYS is blocked there.
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_pwrite64, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(fd), 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRAP),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program {static_cast<unsigned short>(std::size(filter)), filter};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
        ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

} // namespace trap

// The wait status of a child process running work, which ends it with _exit.
int statusOfChild(const std::function<void()> &work)
{
    // Returns the raw status, so callers can tell death by a signal from an ordinary exit.
    const pid_t child = ::fork();
    if (child == 0) {
        work();
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return status;
}

// Lines of about 3 MiB in all: more than the replacer's first write of 1 MiB.
std::string oldLines()
{
    std::string old;
    for (int i = 0; old.size() < (std::size_t(3) << 20); ++i)
        old += "precious line " + std::to_string(i) + "\n";
    return old;
}

// SIGKILL cannot be caught, so the child gets no chance to clean up and leaves a half-written file
// and its copy. The parent checks that damage first and then restores from the copy.
TEST(FileReplacer, InPlaceRewriteKilledPartWayIsRestoredFromItsNamedCopy)
{
    struct Case
    {
        const char *name;
        off_t sparseSize; // 0: the old lines alone; else a hole up to this size, then a tail
    };
    const Case cases[] = {{"dense", 0}, {"sparse, 8 MiB with a hole", off_t(8) << 20}};
    const std::string old = oldLines();
    const std::string result(std::size_t(3) << 20, 'n');
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryFolder folder;
        const fs::path file = linkedFile(folder.path(), old);
        std::string before = old;
        if (c.sparseSize) {
            const std::string tail = "tail after the hole\n";
            const int fd = ::open(file.c_str(), O_WRONLY);
            // The 20-byte tail is written at 8,388,588, so the file ends at exactly 8 MiB and the
            // stretch between the old lines and the tail is a hole.
            ASSERT_EQ(::pwrite(fd, tail.data(), tail.size(), c.sparseSize - off_t(tail.size())),
                      ssize_t(tail.size()));
            ::close(fd);
            before = readBytes(file);
        }
        struct stat original
        {
        };
        ASSERT_EQ(::stat(file.c_str(), &original), 0);

        const int status = statusOfChild([&] {
            ::setenv("XDG_STATE_HOME", (folder.path() / "state").c_str(), 1);
            // The file is the first thing the replacer opens; killed before its second write.
            if (!trap::trapWritesTo(nextDescriptor(), [] { ::kill(::getpid(), SIGKILL); }))
                ::_exit(3);
            FileReplacer replacer(file.string());
            replacer.write(result);
            replacer.commit();
        });
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        const std::string damaged = readBytes(file);
        // Only the first MiB is new and all after it is old, which proves that the kill fell
        // between the two writes.
        ASSERT_EQ(damaged.substr(0, 1 << 20), result.substr(0, 1 << 20)) << "killed part-way";
        ASSERT_EQ(damaged.substr(1 << 20), before.substr(1 << 20));

        const std::vector<std::string> left = ownFilesIn(folder.path());
        ASSERT_EQ(left.size(), 1u);
        EXPECT_TRUE(left[0].ends_with(".backup")) << left[0];
        struct stat copy
        {
        };
        ASSERT_EQ(::stat((folder.path() / left[0]).c_str(), &copy), 0);
        // st_blocks counts units of 512 bytes, so 64 allows 32 KiB of slack. Filling the hole of
        // nearly 5 MiB would add about 10,000.
        EXPECT_LT(copy.st_blocks, original.st_blocks + 64) << "the copy keeps the holes";

        const std::vector<InterruptedRewrite> found =
            RestoreInterruptedRewrites(folder.path().string());
        ASSERT_EQ(found.size(), 1u);
        EXPECT_TRUE(found[0].restored) << found[0].problem;
        EXPECT_EQ(found[0].target, fs::canonical(file).string());
        EXPECT_EQ(readBytes(file), before);
        EXPECT_EQ(readBytes(folder.path() / "other.txt"), before);
        struct stat restored
        {
        };
        ASSERT_EQ(::stat(file.c_str(), &restored), 0);
        // The restore must write into the existing file; a new inode would cut the link to
        // other.txt.
        EXPECT_EQ(restored.st_ino, original.st_ino);
        EXPECT_LT(restored.st_blocks, original.st_blocks + 64) << "the holes are holes again";
        EXPECT_TRUE(ownFilesIn(folder.path()).empty());
    }
}

// The child's side of a signal sent from outside while a file is rewritten in place.
namespace held {

// Set in the child after the fork. The first two are its ends of the pipes to the parent; handled
// is a pipe inside the child, from the helper to the rewriting thread.
int toParent = -1;   // "the rewrite is part-way: send it"
int fromParent = -1; // "sent"
int handled[2] = {-1, -1};

// Every thread but the helper blocks all signals, so that the helper takes the one sent
// once it is there, and unblocking delivers it before pthread_sigmask returns.
void helper()
{
    char byte = 0;
    // Waits until the parent has sent the signal, so that it is already pending when the mask is
    // lifted. The exit codes 3 to 6 differ by the step that failed.
    if (::read(fromParent, &byte, 1) != 1)
        ::_exit(4);
    sigset_t all;
    sigfillset(&all);
    ::pthread_sigmask(SIG_UNBLOCK, &all, nullptr);
    // Reached only if the signal did not end the process at once; it tells sendNow that delivery
    // is over.
    [[maybe_unused]] const ssize_t ignored = ::write(handled[1], &byte, 1);
    for (;;)
        ::pause();
}

// Runs inside the SIGSYS handler, on the rewriting thread, before the second write. It asks the
// parent for the signal and returns only when the helper has taken it, so the rewrite goes on with
// the signal already received.
void sendNow()
{
    char byte = 's';
    if (::write(toParent, &byte, 1) != 1 || ::read(handled[0], &byte, 1) != 1)
        ::_exit(5);
}

} // namespace held

// The signal arrives while the file is part new and part old. The process must still die of that
// signal, but only once the whole result is in the file and the copy is gone.
TEST(FileReplacer, SignalFromOutsideTakenByAnotherThreadWaitsUntilTheRewriteIsWhole)
{
    const std::string old = oldLines();
    const std::string result(std::size_t(3) << 20, 'n');
    std::vector<int> signals {SIGTERM, SIGHUP, SIGQUIT, SIGINT, SIGABRT, SIGXFSZ};
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // A sanitizer takes SIGSEGV for a crash of its own, whoever sent it.
    signals.push_back(SIGSEGV);
#endif
    for (const int signal : signals) {
        SCOPED_TRACE(strsignal(signal));
        TemporaryFolder folder;
        const fs::path file = linkedFile(folder.path(), old);
        int toParent[2], fromParent[2];
        ASSERT_EQ(::pipe(toParent), 0);
        ASSERT_EQ(::pipe(fromParent), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            held::toParent = toParent[1];
            held::fromParent = fromParent[0];
            if (::pipe(held::handled) != 0)
                ::_exit(3);
            // The default action of several of these signals is to dump core, which is not wanted
            // here.
            const rlimit noCore {0, 0};
            ::setrlimit(RLIMIT_CORE, &noCore);
            sigset_t all;
            sigfillset(&all);
            // SIGSYS stays unblocked because the kernel kills a process whose trapped call raises
            // it while it is blocked.
            sigdelset(&all, SIGSYS);
            ::pthread_sigmask(SIG_BLOCK, &all, nullptr);
            // Started after the mask is set, because a new thread inherits it, and before the next
            // descriptor number is worked out.
            std::thread(held::helper).detach();
            if (!trap::trapWritesTo(nextDescriptor(), held::sendNow))
                ::_exit(3);
            // After the trap's own SIGSYS handler, which it leaves alone.
            RemoveTemporaryFilesOnTerminationSignals();
            try {
                FileReplacer replacer(file.string());
                replacer.write(result);
                replacer.commit();
            } catch (...) {
                ::_exit(6);
            }
            // The held signal ends the process now; a lost one lets it end normally.
            ::sleep(30);
            ::_exit(0);
        }
        ::close(toParent[1]);
        ::close(fromParent[0]);
        char byte = 0;
        // Returns 1 only when the child has reached the stop. If it died earlier, the pipe is at
        // its end, since the parent closed its own writing end, and no signal is sent.
        if (::read(toParent[0], &byte, 1) == 1) {
            ::kill(child, signal);
            // Sent after kill, so that the helper finds the signal pending.
            EXPECT_EQ(::write(fromParent[1], &byte, 1), 1);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        ::close(toParent[0]);
        ::close(fromParent[1]);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal)
            << "ended by the signal, after the rewrite: status " << status;
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing megabytes.
        EXPECT_TRUE(readBytes(file) == result) << "the whole result, not part of it";
        EXPECT_TRUE(ownFilesIn(folder.path()).empty());
    }
}

// A mount point cannot be replaced by rename, so the bytes must go into the mounted file. That
// file shows them under its own name as well, while the one hidden beneath keeps its content until
// the unmount reveals it.
TEST(FileReplacer, BindMountedTargetIsRewrittenInPlace)
{
    TemporaryFolder folder;
    const fs::path file = folder.path() / "out.txt";
    const fs::path source = folder.path() / "mounted.txt";
    writeBytes(file, "under the mount\n");
    writeBytes(source, "old bytes\n");
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting needs root";
    if (::mount(source.c_str(), file.c_str(), nullptr, MS_BIND, nullptr) != 0)
        GTEST_SKIP() << "cannot bind-mount a file here: " << std::strerror(errno);
    const Outcome outcome = attempt(file.string(), "new bytes\n");
    EXPECT_TRUE(outcome.ok) << outcome.message;
    EXPECT_EQ(readBytes(file), "new bytes\n");
    EXPECT_EQ(readBytes(source), "new bytes\n") << "the mounted file took the bytes";
    EXPECT_TRUE(ownFilesIn(folder.path()).empty());
    ::umount2(file.c_str(), MNT_DETACH);
    EXPECT_EQ(readBytes(file), "under the mount\n");
}

// The result has to leave memory, but $TMPDIR is missing, not a folder or full. /tmp must then
// serve instead, and if that is full too, the message names both places and the old bytes stay.
TEST(FileReplacer, InPlaceRewriteThroughAnUnusableTmpdirGoesToTmp)
{
    struct Case
    {
        const char *name;
        const char *tmpdir;  // under the test's folder; "mounted": a full tmpfs
        bool tmpFullToo;     // /tmp, in a mount namespace of the child's, is full as well
        const char *failure; // what the message names; empty: the rewrite succeeds
    };
    const Case cases[] = {
        {"missing", "none", false, ""},
        {"a file, not a folder", "file", false, ""},
        {"full", "mounted", false, ""},
        {"missing, and /tmp full", "none", true, "/tmp"},
    };
    // More than the piece the spill buffer holds in memory before it writes to its file.
    std::string expected;
    // 3,088,890 bytes, also far more than the 64 KiB and 16 KiB file systems can take.
    for (int i = 0; i < 200000; ++i)
        expected += "keyword " + std::to_string(i) + "\r\n";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryFolder folder;
        std::optional<SmallFileSystem> small;
        fs::path tmpdir = folder.path() / c.tmpdir;
        // The row with a full /tmp makes the small file system only to learn whether mounting
        // works here, and is skipped if not.
        if (std::string_view(c.tmpdir) == "mounted" || c.tmpFullToo) {
            small.emplace(folder.path(), "tmpfs");
            if (!small->unavailable().empty()) {
                std::cout << "[  SKIPPED ] " << c.name << ": " << small->unavailable() << "\n";
                continue;
            }
            if (std::string_view(c.tmpdir) == "mounted")
                tmpdir = small->path();
        }
        writeBytes(folder.path() / "file", "x");
        const std::string old(5000, 'o');
        const fs::path file = linkedFile(folder.path(), old);
        const Outcome outcome = inChild([&]() -> Outcome {
            ::setenv("TMPDIR", tmpdir.c_str(), 1);
            try {
                FileReplacer replacer(file.string(), 1000);
                // The private mount namespace keeps the full /tmp from reaching the parent. It is
                // mounted after the replacer has opened its file, since it would hide a test
                // folder that lies in /tmp.
                if (c.tmpFullToo &&
                    (::unshare(CLONE_NEWNS) != 0 ||
                     ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                     ::mount("tmpfs", "/tmp", "tmpfs", 0, "size=16k") != 0))
                    return {false, "cannot mount a full /tmp"};
                replacer.write(expected);
                replacer.commit();
                return {true, {}};
            } catch (const FileReplaceError &e) {
                return {false, e.what()};
            }
        });
        if (!*c.failure) {
            EXPECT_TRUE(outcome.ok) << outcome.message;
            EXPECT_TRUE(readBytes(file) == expected);
        } else {
            EXPECT_FALSE(outcome.ok);
            EXPECT_NE(outcome.message.find(tmpdir.string()), std::string::npos) << outcome.message;
            EXPECT_NE(outcome.message.find("in /tmp"), std::string::npos) << outcome.message;
            EXPECT_TRUE(readBytes(file) == old);
        }
    }
}

} // namespace
