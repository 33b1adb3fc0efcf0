#include "files/FileReplacer.h"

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

#include <fcntl.h>
#include <grp.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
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

Outcome attempt(const std::string &path, const std::string &bytes)
{
    try {
        replaceFile(path, bytes);
        return {true, {}};
    } catch (const FileReplaceError &e) {
        return {false, e.what()};
    }
}

// What a child process reports: whether it succeeded, and its message.
Outcome inChild(const std::function<Outcome()> &work)
{
    int channel[2];
    if (::pipe(channel) != 0)
        return {false, "no pipe"};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        const Outcome outcome = work();
        const std::string report = (outcome.ok ? "1" : "0") + outcome.message;
        [[maybe_unused]] const ssize_t written = ::write(channel[1], report.data(), report.size());
        ::_exit(0);
    }
    ::close(channel[1]);
    std::string report;
    char buffer[512];
    for (ssize_t got; (got = ::read(channel[0], buffer, sizeof buffer)) > 0;)
        report.append(buffer, static_cast<std::size_t>(got));
    ::close(channel[0]);
    ::waitpid(child, nullptr, 0);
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
            const int flags = O_WRONLY | (p.appendOutput ? O_APPEND : O_TRUNC);
            const int fd = ::open(p.standardOutput.c_str(), flags);
            if (fd < 0 || ::dup2(fd, 1) != 1 ||
                ::write(1, OutputHeader.data(), OutputHeader.size()) < 0)
                return {false, "cannot redirect standard output"};
        }
        if (runAsNobody(c) &&
            (::setgroups(0, nullptr) != 0 || ::setgid(NobodyGid) != 0 || ::setuid(NobodyUid) != 0))
            return {false, "cannot become nobody"};
        const Outcome outcome = attempt(p.path, bytes);
        if (!p.standardOutput.empty() && ::write(1, OutputFooter.data(), OutputFooter.size()) < 0)
            return {false, "cannot write the footer"};
        return outcome;
    });
}

class FileReplacerTargets : public ::testing::TestWithParam<TargetCase>
{
};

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
        replacer.write("half of it");
    }
    EXPECT_EQ(readBytes(path), old);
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
    const fs::path file = folder / "out.txt";
    writeBytes(file, old);
    fs::create_hard_link(file, folder / "other.txt");
    return file;
}

// Makes every later fsync of this process fail with EIO, as a failing disk would after the
// bytes were written.
bool failEverySync()
{
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_fsync, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EIO),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program {static_cast<unsigned short>(std::size(filter)), filter};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
        ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// A file system of about 1 MiB or less mounted in a folder for the scope: a tmpfs, or an
// ext2 image, which has no fallocate. Needs root; unavailable() says why it could not be made.
class SmallFileSystem
{
public:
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
        m_mounted = std::system((command + " > /dev/null 2>&1").c_str()) == 0;
        if (!m_mounted)
            m_unavailable = "cannot mount a small " + type + " here (" + command + ")";
    }
    ~SmallFileSystem()
    {
        if (m_mounted)
            ::umount2(m_path.c_str(), MNT_DETACH);
    }
    SmallFileSystem(const SmallFileSystem &) = delete;
    SmallFileSystem &operator=(const SmallFileSystem &) = delete;

    const fs::path &path() const { return m_path; }
    const std::string &unavailable() const { return m_unavailable; }

private:
    fs::path m_path;
    bool m_mounted = false;
    std::string m_unavailable;
};

TEST(FileReplacer, InPlaceFailuresLeaveTheOldBytesAndSaySo)
{
    struct Case
    {
        const char *name;
        const char *fileSystem; // "": the test's folder
        bool limited;           // a file-size limit below the result
        bool syncFails;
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
        {"sync fails, old bytes in memory", "", false, true, Default, "Input/output error",
         "the old content was put back"},
        {"sync fails, old bytes in $TMPDIR", "", false, true, 512, "Input/output error",
         "the old content was put back"},
    };
    std::string old;
    for (int i = 0; i < 1000; ++i)
        old += "precious line " + std::to_string(i) + "\n";
    const std::string result(2 << 20, 'n');
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryFolder folder;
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
        const fs::path spill = folder.path() / "spill";
        fs::create_directory(spill);
        const fs::path file = linkedFile(where, old);
        struct stat before
        {
        };
        ASSERT_EQ(::stat(file.c_str(), &before), 0);

        const Outcome outcome = inChild([&]() -> Outcome {
            ::setenv("TMPDIR", spill.c_str(), 1);
            std::optional<FileSizeLimit> limit;
            if (c.limited)
                limit.emplace(100 * 1024);
            if (c.syncFails && !failEverySync())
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
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_size, before.st_size);
        EXPECT_TRUE(fs::is_empty(spill)) << "nothing left in $TMPDIR";
        for (const auto &entry : fs::directory_iterator(where))
            EXPECT_EQ(entry.path().filename().string().find(".lorvandine-"), std::string::npos)
                << "left behind: " << entry.path();
    }
}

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

} // namespace
