#pragma once

// The files a write may meet, as one table: prepared in a folder, written to by whoever runs
// the row (the file-replacement routine itself, or the cleaner's -o), and checked on disk.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

namespace replacement {

namespace fs = std::filesystem;

// The ordinary user rows run as when the tests run as root.
constexpr uid_t NobodyUid = 65534;
constexpr gid_t NobodyGid = 65534;

inline bool runningAsRoot()
{
    return ::geteuid() == 0;
}

// Who writes.
enum class Runner {
    Anyone,       // whoever runs the tests
    OrdinaryUser, // not root: when the tests run as root, the row runs as nobody in a folder of
                  // nobody's
    NobodyOnRootsFile, // root only: nobody writes a file of root's in a folder of nobody's
    Root               // root only
};

// What must become of the target.
enum class Expect {
    Replaced,       // a new file takes the old one's place (another inode)
    Rewritten,      // the same file, new bytes
    Created,        // a file that did not exist
    WrittenThrough, // a FIFO or device, still one afterwards
    Refused,        // an error naming the reason; nothing changed
    AsOutput        // written through the writer's standard output, as if without a name
};

// What a writer whose standard output goes to a file writes there before and after the
// target, so that a row can tell where the target's bytes landed.
inline const std::string OutputHeader = "header\n";
inline const std::string OutputFooter = "footer\n";

inline std::string fileBytes(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

inline void putFile(const fs::path &path, const std::string &bytes, mode_t mode = 0644)
{
    std::ofstream(path, std::ios::binary) << bytes;
    ::chmod(path.c_str(), mode);
}

// Reads a FIFO to its end on a thread of its own.
class FifoReader
{
public:
    explicit FifoReader(fs::path fifo)
        : m_fifo(std::move(fifo))
        , m_received(std::async(std::launch::async, [path = m_fifo] { return fileBytes(path); }))
    { }
    ~FifoReader() { received(); }

    // What came through; unblocks the reader if no writer ever came.
    std::string received()
    {
        if (!m_done) {
            // The reader may not have reached its open yet: knock until it has seen a writer.
            while (m_received.wait_for(std::chrono::milliseconds(10)) !=
                   std::future_status::ready) {
                const int fd = ::open(m_fifo.c_str(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0)
                    ::close(fd);
            }
            m_bytes = m_received.get();
            m_done = true;
        }
        return m_bytes;
    }

private:
    fs::path m_fifo;
    std::future<std::string> m_received;
    std::string m_bytes;
    bool m_done = false;
};

// A target made ready in a folder.
struct Prepared
{
    std::string path;   // what the writer is asked to write
    fs::path file;      // the file that must hold the bytes afterwards, if any
    fs::path link;      // a link that must still be a link afterwards, if any
    std::string before; // the file's bytes before
    ino_t inode = 0;    // the file's inode before (0: none)
    std::shared_ptr<FifoReader> reader;
    fs::path otherName; // another hard link of the file, which must show the new bytes
    // Extended attributes (the ACL among them) the file must hold afterwards, with values.
    std::vector<std::pair<std::string, std::string>> attributes;
    // When set, the writer runs with standard output on this file, opened for appending or
    // truncated, and writes OutputHeader to it before the target and OutputFooter after.
    fs::path standardOutput;
    bool appendOutput = false;
    std::string unsupported; // why the row cannot run here, if it cannot
};

struct TargetCase
{
    const char *name;
    Runner runner;
    std::function<Prepared(const fs::path &folder)> prepare;
    Expect result;
    const char *reason; // part of the refusal's message
    int mode;           // the file's mode bits afterwards; -1: a new file's, 0: not checked
    bool nobodyOwns;    // the file belongs to nobody:nogroup afterwards
};

inline Prepared existing(const fs::path &folder, const std::string &name, mode_t mode)
{
    Prepared p;
    p.path = (folder / name).string();
    p.file = folder / name;
    p.before = "old bytes\n";
    putFile(p.file, p.before, mode);
    struct stat info
    {
    };
    ::stat(p.file.c_str(), &info);
    p.inode = info.st_ino;
    return p;
}

inline std::string attribute(const fs::path &file, const std::string &name)
{
    std::string value(4096, '\0');
    const ssize_t size = ::getxattr(file.c_str(), name.c_str(), value.data(), value.size());
    value.resize(size < 0 ? 0 : static_cast<std::size_t>(size));
    return value;
}

// Sets the attributes on p's file and records them as what must stay; a file system that
// cannot hold them makes the row unsupported.
inline void withAttributes(Prepared &p,
                           const std::vector<std::pair<std::string, std::string>> &attributes)
{
    for (const auto &[name, value] : attributes) {
        if (::setxattr(p.file.c_str(), name.c_str(), value.data(), value.size(), 0) != 0) {
            p.unsupported = name + " cannot be set here: " + std::strerror(errno);
            return;
        }
        // As the system stores it (an ACL comes back in its own order).
        p.attributes.emplace_back(name, attribute(p.file, name));
    }
}

// An access ACL as the kernel stores it in system.posix_acl_access: version 2, then
// (tag, permissions, id) entries.
inline std::string accessAcl(std::initializer_list<std::tuple<int, int, unsigned>> entries)
{
    std::string bytes;
    auto put = [&](unsigned value, int size) {
        for (int i = 0; i < size; ++i)
            bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
    };
    put(2, 4);
    for (const auto &[tag, permissions, id] : entries) {
        put(static_cast<unsigned>(tag), 2);
        put(static_cast<unsigned>(permissions), 2);
        put(id, 4);
    }
    return bytes;
}

// Tags of ACL entries; an id of -1 for the entries without one.
constexpr int AclUserObj = 0x01, AclUser = 0x02, AclGroupObj = 0x04, AclMask = 0x10,
              AclOther = 0x20;
constexpr unsigned AclNoId = 0xFFFFFFFF;

inline Prepared standardOutputTo(const fs::path &folder, const std::string &path, bool append)
{
    Prepared p = existing(folder, "log.txt", 0644);
    p.path = path.empty() ? p.file.string() : path;
    p.standardOutput = p.file;
    p.appendOutput = append;
    return p;
}

inline std::vector<TargetCase> targetCases()
{
    return {
        {"RegularFile", Runner::Anyone,
         [](const fs::path &f) { return existing(f, "out.txt", 0644); }, Expect::Replaced, "", 0644,
         false},
        {"NewFile", Runner::Anyone,
         [](const fs::path &f) {
             Prepared p;
             p.path = (f / "new.txt").string();
             p.file = f / "new.txt";
             return p;
         },
         Expect::Created, "", -1, false},
        {"ReadOnly0444RefusedToAnOrdinaryUser", Runner::OrdinaryUser,
         [](const fs::path &f) { return existing(f, "out.txt", 0444); }, Expect::Refused,
         "Permission denied", 0444, false},
        {"ReadOnly0444ReplacedByRootModeKept", Runner::Root,
         [](const fs::path &f) { return existing(f, "out.txt", 0444); }, Expect::Replaced, "", 0444,
         false},
        {"OtherUsers0640KeepsOwnerGroupAndMode", Runner::Root,
         [](const fs::path &f) {
             Prepared p = existing(f, "out.txt", 0640);
             EXPECT_EQ(::chown(p.file.c_str(), NobodyUid, NobodyGid), 0);
             return p;
         },
         Expect::Replaced, "", 0640, true},
        {"SetUserId4755Kept", Runner::Anyone,
         [](const fs::path &f) { return existing(f, "tool", 04755); }, Expect::Replaced, "", 04755,
         false},
        {"LinkFollowedTargetReplaced", Runner::Anyone,
         [](const fs::path &f) {
             Prepared p = existing(f, "real.txt", 0640);
             fs::create_symlink("real.txt", f / "link.txt");
             p.path = (f / "link.txt").string();
             p.link = f / "link.txt";
             return p;
         },
         Expect::Replaced, "", 0640, false},
        {"DanglingLinkTargetCreated", Runner::Anyone,
         [](const fs::path &f) {
             Prepared p;
             fs::create_symlink("made.txt", f / "link.txt");
             p.path = (f / "link.txt").string();
             p.link = f / "link.txt";
             p.file = f / "made.txt";
             return p;
         },
         Expect::Created, "", -1, false},
        {"FifoWithAReaderWrittenThrough", Runner::Anyone,
         [](const fs::path &f) {
             Prepared p;
             EXPECT_EQ(::mkfifo((f / "fifo").c_str(), 0644), 0);
             p.path = (f / "fifo").string();
             p.reader = std::make_shared<FifoReader>(f / "fifo");
             return p;
         },
         Expect::WrittenThrough, "", 0, false},
        {"CharacterDeviceWrittenInPlace", Runner::Root,
         [](const fs::path &f) {
             Prepared p;
             // The numbers of /dev/null: what is written goes nowhere.
             if (::mknod((f / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
                 return p;
             // A folder on a file system mounted without devices cannot open it.
             const int fd = ::open((f / "null").c_str(), O_WRONLY);
             if (fd < 0)
                 return p;
             ::close(fd);
             p.path = (f / "null").string();
             return p;
         },
         Expect::WrittenThrough, "", 0, false},
        {"FolderRefused", Runner::Anyone,
         [](const fs::path &f) {
             fs::create_directory(f / "folder");
             Prepared p;
             p.path = (f / "folder").string();
             return p;
         },
         Expect::Refused, "Is a directory", 0, false},
        {"MissingFolderRefused", Runner::Anyone,
         [](const fs::path &f) {
             Prepared p;
             p.path = (f / "none" / "out.txt").string();
             return p;
         },
         Expect::Refused, "No such file or directory", 0, false},
        {"WritableFileInReadOnlyFolderRewrittenInPlace", Runner::OrdinaryUser,
         [](const fs::path &f) {
             fs::create_directory(f / "locked");
             Prepared p = existing(f / "locked", "out.txt", 0644);
             ::chmod((f / "locked").c_str(), 0555);
             return p;
         },
         Expect::Rewritten, "", 0644, false},
        {"WritableFileOfAnotherUserKeepsItsOwner", Runner::NobodyOnRootsFile,
         [](const fs::path &f) { return existing(f, "shared.txt", 0666); }, Expect::Rewritten, "",
         0666, false},
        {"LongNameNoTooLongTemporaryName", Runner::Anyone,
         [](const fs::path &f) { return existing(f, std::string(250, 'k'), 0644); },
         Expect::Replaced, "", 0644, false},
        {"HardLinkedFileRewrittenForEveryName", Runner::Anyone,
         [](const fs::path &f) {
             Prepared p = existing(f, "out.txt", 0644);
             fs::create_hard_link(p.file, f / "other.txt");
             p.otherName = f / "other.txt";
             return p;
         },
         Expect::Rewritten, "", 0644, false},
        {"AclEntriesAndUserAttributeCopied", Runner::Anyone,
         [](const fs::path &f) {
             // The group may read, nobody may write: the mask (rw-) shows as the group bits.
             Prepared p = existing(f, "out.txt", 0640);
             withAttributes(p,
                            {{"system.posix_acl_access",
                              accessAcl({{AclUserObj, 6, AclNoId},
                                         {AclUser, 6, NobodyUid},
                                         {AclGroupObj, 4, AclNoId},
                                         {AclMask, 6, AclNoId},
                                         {AclOther, 0, AclNoId}})},
                             {"user.origin", "kept"}});
             return p;
         },
         Expect::Replaced, "", 0660, false},
        {"TrustedAttributeCopiedByRoot", Runner::Root,
         [](const fs::path &f) {
             Prepared p = existing(f, "out.txt", 0644);
             withAttributes(p, {{"trusted.origin", "kept"}});
             return p;
         },
         Expect::Replaced, "", 0644, false},
        // Rewritten in place only when the old bytes can be kept: write-only for its owner,
        // such a file is refused before it is touched.
        {"WriteOnlyFileWithAnAttributeItMayNotReadRefused", Runner::OrdinaryUser,
         [](const fs::path &f) {
             // user.* attributes need read permission to be read: no new file can keep it.
             Prepared p = existing(f, "out.txt", 0200);
             withAttributes(p, {{"user.origin", "kept"}});
             if (::geteuid() != 0)
                 p.unsupported = "needs root to read the write-only file back";
             return p;
         },
         Expect::Refused, "may be written but not read", 0200, false},
        {"WriteOnlyHardLinkedFileRefused", Runner::OrdinaryUser,
         [](const fs::path &f) {
             Prepared p = existing(f, "out.txt", 0200);
             fs::create_hard_link(p.file, f / "other.txt");
             if (::geteuid() != 0)
                 p.unsupported = "needs root to read the write-only file back";
             return p;
         },
         Expect::Refused, "may be written but not read", 0200, false},
        {"StandardOutputAppendedWrittenAtItsEnd", Runner::Anyone,
         [](const fs::path &f) { return standardOutputTo(f, "/dev/stdout", true); },
         Expect::AsOutput, "", 0, false},
        {"StandardOutputRedirectedWrittenAtItsOffset", Runner::Anyone,
         [](const fs::path &f) { return standardOutputTo(f, "/dev/stdout", false); },
         Expect::AsOutput, "", 0, false},
        {"FileThatStandardOutputAppendsToWrittenThroughIt", Runner::Anyone,
         [](const fs::path &f) { return standardOutputTo(f, "", true); }, Expect::AsOutput, "", 0,
         false},
    };
}

// Rows are named in test output, not dumped as bytes.
inline void PrintTo(const TargetCase &c, std::ostream *out)
{
    *out << c.name;
}

// Runs the rows of a test suite parameterised by TargetCase under their names.
inline std::string caseName(const ::testing::TestParamInfo<TargetCase> &info)
{
    return info.param.name;
}

// Hands the folder and what is in it to nobody, for the rows an ordinary user runs.
inline void giveToNobody(const fs::path &folder)
{
    ::lchown(folder.c_str(), NobodyUid, NobodyGid);
    for (const auto &entry : fs::recursive_directory_iterator(folder))
        ::lchown(entry.path().c_str(), NobodyUid, NobodyGid);
}

// Skips rows that this user cannot run; otherwise says whether to drop to nobody.
inline bool runAsNobody(const TargetCase &c)
{
    switch (c.runner) {
    case Runner::Anyone:
        return false;
    case Runner::OrdinaryUser:
        return runningAsRoot();
    case Runner::NobodyOnRootsFile:
        return true;
    case Runner::Root:
        return false;
    }
    return false;
}

// Why this row cannot run here, or empty.
inline std::string skipReason(const TargetCase &c, const Prepared &p)
{
    if ((c.runner == Runner::Root || c.runner == Runner::NobodyOnRootsFile) && !runningAsRoot())
        return "needs root to set the target up";
    if (!p.unsupported.empty())
        return p.unsupported;
    if (p.path.empty())
        return "the target cannot be made here (mknod not permitted, or no devices on this "
               "file system)";
    return {};
}

// Prepares the row in folder: the folder becomes nobody's when nobody writes. Empty path:
// the row cannot run here.
inline Prepared prepareTarget(const TargetCase &c, const fs::path &folder)
{
    if ((c.runner == Runner::Root || c.runner == Runner::NobodyOnRootsFile) && !runningAsRoot())
        return {};
    if (c.runner == Runner::NobodyOnRootsFile) {
        Prepared p = c.prepare(folder);
        ::chown(folder.c_str(), NobodyUid, NobodyGid);
        return p;
    }
    Prepared p = c.prepare(folder);
    if (runAsNobody(c))
        giveToNobody(folder);
    return p;
}

// Checks what the writer reported and what is on disk. ok and message are the writer's
// outcome; bytes what it was asked to write.
inline void checkTarget(const TargetCase &c, Prepared &p, const fs::path &folder, bool ok,
                        const std::string &message, const std::string &bytes)
{
    if (c.result == Expect::Refused) {
        EXPECT_FALSE(ok);
        EXPECT_NE(message.find(c.reason), std::string::npos) << message;
        EXPECT_NE(message.find(p.path), std::string::npos) << "names the file: " << message;
        if (!p.file.empty()) {
            EXPECT_EQ(fileBytes(p.file), p.before);
        }
    } else {
        EXPECT_TRUE(ok) << message;
    }
    if (c.result == Expect::Replaced || c.result == Expect::Rewritten ||
        c.result == Expect::Created) {
        EXPECT_EQ(fileBytes(p.file), bytes);
        struct stat info
        {
        };
        ASSERT_EQ(::lstat(p.file.c_str(), &info), 0);
        EXPECT_TRUE(S_ISREG(info.st_mode));
        if (c.result == Expect::Replaced) {
            EXPECT_NE(info.st_ino, p.inode) << "replaced in one step, not rewritten";
        }
        if (c.result == Expect::Rewritten) {
            EXPECT_EQ(info.st_ino, p.inode) << "rewritten in place";
        }
        mode_t expectedMode = static_cast<mode_t>(c.mode);
        if (c.mode == -1) {
            const mode_t mask = ::umask(0);
            ::umask(mask);
            expectedMode = 0666 & ~mask;
        }
        if (c.mode != 0) {
            EXPECT_EQ(info.st_mode & 07777, expectedMode) << std::oct << (info.st_mode & 07777);
        }
        if (c.nobodyOwns) {
            EXPECT_EQ(info.st_uid, NobodyUid);
            EXPECT_EQ(info.st_gid, NobodyGid);
        } else if (c.runner == Runner::NobodyOnRootsFile) {
            EXPECT_EQ(info.st_uid, 0u) << "the owner is kept";
        }
    }
    if (!p.otherName.empty()) {
        EXPECT_EQ(fileBytes(p.otherName), bytes) << "every name shows the new bytes";
    }
    for (const auto &[name, value] : p.attributes)
        EXPECT_EQ(attribute(p.file, name), value) << name << " kept";
    if (c.result == Expect::AsOutput) {
        // At the descriptor's offset, after what was written before, and not cut off.
        EXPECT_EQ(fileBytes(p.file),
                  (p.appendOutput ? p.before : "") + OutputHeader + bytes + OutputFooter);
        struct stat info
        {
        };
        ASSERT_EQ(::stat(p.file.c_str(), &info), 0);
        EXPECT_EQ(info.st_ino, p.inode) << "written through, not replaced";
    }
    if (c.result == Expect::WrittenThrough) {
        struct stat info
        {
        };
        ASSERT_EQ(::lstat(p.path.c_str(), &info), 0);
        EXPECT_FALSE(S_ISREG(info.st_mode)) << "still no regular file";
        if (p.reader) {
            EXPECT_EQ(p.reader->received(), bytes);
        }
    }
    if (!p.link.empty()) {
        EXPECT_TRUE(fs::is_symlink(p.link)) << "the link stays a link";
    }
    // No temporary file is left, whatever happened.
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(folder, error);
         it != fs::recursive_directory_iterator(); ++it)
        EXPECT_EQ(it->path().filename().string().find(".lorvandine-"), std::string::npos)
            << "left behind: " << it->path();
}

} // namespace replacement
