#include "files/FileReplacer.h"

#include "files/ExtendedAttributes.h"
#include "files/OwnDescriptors.h"
#include "files/PathNames.h"
#include "files/PosixFile.h"
#include "files/RewriteBackup.h"
#include "files/TemporaryFileCleanup.h"
#include "files/TemporaryFileNames.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <limits>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

namespace {

// Bytes gathered before a write to the file: the cleaner hands over one line at a time.
constexpr std::size_t BufferSize = 1 << 16;
// As the kernel's own limit on links followed in one path.
constexpr int MaxLinkHops = 40;

// Whether the link lies in /proc (/dev/stdout leads to /proc/self/fd/1): its target is an
// open file rather than a path ("pipe:[1234]"), so only the kernel can follow it.
bool isProcLink(const std::string &link)
{
    struct statfs info
    {
    };
    return ::statfs(FolderOf(link).c_str(), &info) == 0 && info.f_type == PROC_SUPER_MAGIC;
}

std::string readLink(const std::string &link)
{
    std::string target(256, '\0');
    for (;;) {
        const ssize_t length = ::readlink(link.c_str(), target.data(), target.size());
        if (length < 0)
            return {};
        if (static_cast<std::size_t>(length) < target.size()) {
            target.resize(static_cast<std::size_t>(length));
            return target;
        }
        target.resize(target.size() * 2);
    }
}

bool ignorableSyncError(int error)
{
    // Pipes, terminals and some devices cannot be synced; there is nothing to make durable.
    return error == EINVAL || error == EROFS || error == ENOTSUP || error == EOPNOTSUPP;
}

void syncFolder(const std::string &folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        // The rename is done; a folder that cannot be synced changes nothing for the reader.
        ::fsync(fd);
        ::close(fd);
    }
}

// The standard descriptor (0 to 2) open for writing on this very file, or -1: "-o log.txt"
// while standard output is appended to log.txt.
int standardDescriptorOf(const struct stat &file)
{
    for (int fd = 0; fd <= 2; ++fd) {
        struct stat open
        {
        };
        if (::fstat(fd, &open) == 0 && open.st_dev == file.st_dev && open.st_ino == file.st_ino &&
            IsOpenForWriting(fd))
            return fd;
    }
    return -1;
}

// Reserves the disk space for size bytes, so that a full disk or quota shows before the file
// is touched. A file system without fallocate is extended with zeros past the old end
// instead, which a later truncation takes back; 0 or the error.
int reserveSpace(int fd, off_t oldSize, off_t size)
{
    if (size == 0 || ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, size) == 0)
        return 0;
    if (errno != EOPNOTSUPP && errno != ENOSYS && errno != EINVAL)
        return errno;
    return size > oldSize ? ::posix_fallocate(fd, oldSize, size - oldSize) : 0;
}

// Writes the bytes at the start of the file and cuts it after them; 0 or the error.
int writeFromStart(int fd, const SpillBuffer &bytes)
{
    off_t offset = 0;
    try {
        bytes.forEachPiece([&](std::string_view piece) {
            while (!piece.empty()) {
                const ssize_t written = ::pwrite(fd, piece.data(), piece.size(), offset);
                if (written < 0 && errno == EINTR)
                    continue;
                if (written < 0)
                    throw std::system_error(errno, std::generic_category());
                piece.remove_prefix(static_cast<std::size_t>(written));
                offset += written;
            }
        });
    } catch (const std::system_error &e) {
        return e.code().value();
    }
    return ::ftruncate(fd, offset) == 0 ? 0 : errno;
}

std::string errorText(int error)
{
    return std::generic_category().message(error);
}

constexpr const char *UnreadableReason =
    "it may be written but not read, and a file that must be rewritten in place (other hard "
    "links, attributes a new file could not keep, a bind mount) is only rewritten when its old "
    "content can be kept; nothing was changed";

} // namespace

FileReplacer::FileReplacer(const std::string &path, std::size_t keptInMemory,
                           std::string spillFolder)
    : m_path(path)
    , m_keptInMemory(keptInMemory)
    , m_spillFolder(std::move(spillFolder))
{
    // The destructor does not run for a constructor that throws.
    try {
        open();
    } catch (...) {
        abandon();
        throw;
    }
}

void FileReplacer::open()
{
    if (m_path.empty())
        fail(ENOENT);
    std::string target = m_path;
    for (int hops = 0;; ++hops) {
        struct stat info
        {
        };
        if (::lstat(target.c_str(), &info) != 0) {
            if (errno != ENOENT)
                fail(errno);
            openMissing(target);
            return;
        }
        const bool procLink = S_ISLNK(info.st_mode) && isProcLink(target);
        if (procLink) {
            if (const int fd = OwnDescriptorAt(target); fd >= 0 && IsOpenForWriting(fd)) {
                openOwnDescriptor(target, fd);
                return;
            }
        } else if (!S_ISLNK(info.st_mode)) {
            if (const int fd = standardDescriptorOf(info); fd >= 0) {
                openOwnDescriptor(target, fd);
                return;
            }
        }
        if (S_ISREG(info.st_mode)) {
            openRegular(target, info);
            return;
        }
        if (!S_ISLNK(info.st_mode) || procLink) {
            // Written in place, as the shell would: the kernel follows what is left.
            struct stat opened
            {
            };
            m_target = target;
            m_fd = ::open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
            if (m_fd < 0 || ::fstat(m_fd, &opened) != 0)
                fail(errno);
            if (S_ISREG(opened.st_mode)) {
                // Another process's descriptor: opened again for reading as well, where
                // permitted, to keep the old bytes.
                const std::string self = "/proc/self/fd/" + std::to_string(m_fd);
                const int both = ::open(self.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
                if (both >= 0) {
                    ::close(m_fd);
                    m_fd = both;
                }
                const int fd = m_fd;
                m_fd = -1;
                openInPlace(fd, both >= 0);
                return;
            }
            m_mode = Mode::WriteThrough;
            return;
        }
        if (hops == MaxLinkHops)
            fail(ELOOP);
        const std::string link = readLink(target);
        if (link.empty())
            fail(errno ? errno : ENOENT);
        target = link.front() == '/' ? link : FolderOf(target) + "/" + link;
    }
}

FileReplacer::~FileReplacer()
{
    abandon();
}

void FileReplacer::abandon()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    if (m_source >= 0)
        ::close(m_source);
    m_source = -1;
    if (!m_committed) {
        if (!m_temporary.empty())
            ::unlink(m_temporary.c_str());
        else if (m_mode == Mode::CreateInPlace)
            ::unlink(m_target.c_str());
    }
    // Released only after the removal, so that a signal in between removes it instead.
    m_cleanup.release();
}

void FileReplacer::fail(int error) const
{
    throw FileReplaceError(m_path, errorText(error));
}

void FileReplacer::fail(const std::string &reason) const
{
    throw FileReplaceError(m_path, reason);
}

void FileReplacer::openRegular(const std::string &target, const struct stat &info)
{
    m_target = target;
    // Opening the file itself for writing refuses exactly what the shell's ">" refuses
    // (permissions, ACLs, a read-only mount, a running program), with the system's reason.
    // Reading too where permitted: the in-place path keeps the old bytes.
    bool readable = true;
    int fd = ::open(target.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0 && errno == EACCES) {
        readable = false;
        fd = ::open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    }
    if (fd < 0)
        fail(errno);
    // Every name of a file with several links must see the new bytes.
    if (info.st_nlink <= 1) {
        const int temporary = createTemporary(FolderOf(target), S_IRUSR | S_IWUSR);
        // Owner and group first: changing them clears the set-user-ID bits and capabilities.
        if (temporary >= 0 && ::fchown(temporary, info.st_uid, info.st_gid) == 0 &&
            CopyExtendedAttributes(fd, temporary) &&
            ::fchmod(temporary, info.st_mode & 07777) == 0) {
            m_fd = temporary;
            m_source = fd;
            m_readable = readable;
            m_fileMode = info.st_mode & 07777;
            m_mode = Mode::Replace;
            return;
        }
        if (temporary >= 0) {
            ::close(temporary);
            dropTemporary();
        }
    }
    // A new file would lose a link, the owner or an attribute: the file is rewritten where it
    // is, which keeps them all, as ">" would.
    openInPlace(fd, readable);
}

void FileReplacer::openInPlace(int fd, bool readable)
{
    m_fd = fd;
    m_readable = readable;
    // Refused before it is touched: without its old bytes, a failure or a crash part-way
    // would leave it half new.
    if (!readable)
        fail(UnreadableReason);
    m_result.emplace(m_keptInMemory, m_spillFolder);
    m_mode = Mode::RewriteInPlace;
}

void FileReplacer::openMissing(const std::string &target)
{
    m_target = target;
    // Made with the mode a new file gets from the umask, like the shell's ">".
    const mode_t mode = S_IRUSR | S_IWUSR | S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH;
    m_fd = createTemporary(FolderOf(target), mode);
    if (m_fd >= 0) {
        m_mode = Mode::Replace;
        return;
    }
    m_cleanup = CleanupRegistration(target);
    m_fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, mode);
    if (m_fd < 0) {
        const int error = errno;
        m_cleanup.release();
        fail(error);
    }
    m_mode = Mode::CreateInPlace;
}

void FileReplacer::openOwnDescriptor(const std::string &target, int fd)
{
    m_target = target;
    // A copy shares the offset and the append flag with the original.
    m_fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (m_fd < 0)
        fail(errno);
    m_mode = Mode::OwnDescriptor;
}

int FileReplacer::createTemporary(const std::string &folder, mode_t mode)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = NewTemporaryFileName(folder);
        // Registered before it exists, so that no moment is left where a signal misses it.
        CleanupRegistration cleanup(name);
        const int fd =
            ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, mode);
        if (fd >= 0) {
            m_temporary = name;
            m_cleanup = std::move(cleanup);
            return fd;
        }
        const int error = errno;
        cleanup.release();
        if (error != EEXIST)
            return -1;
    }
    return -1;
}

void FileReplacer::dropTemporary()
{
    ::unlink(m_temporary.c_str());
    m_temporary.clear();
    m_cleanup.release();
}

void FileReplacer::write(std::string_view bytes)
{
    if (m_committed)
        throw std::logic_error("FileReplacer::write after commit");
    if (m_result) {
        // Gathered whole before the file is touched, so that its size is known first.
        try {
            m_result->append(bytes);
        } catch (const std::system_error &e) {
            fail(e.what());
        }
        return;
    }
    if (m_buffer.size() + bytes.size() <= BufferSize) {
        m_buffer.append(bytes);
        return;
    }
    flushBuffer();
    if (bytes.size() >= BufferSize)
        writeOut(bytes);
    else
        m_buffer.append(bytes);
}

void FileReplacer::writeOut(std::string_view bytes)
{
    if (const int error = WriteAll(m_fd, bytes))
        fail(error);
}

void FileReplacer::flushBuffer()
{
    writeOut(m_buffer);
    m_buffer.clear();
}

void FileReplacer::closeDescriptor(bool durable)
{
    if (::fsync(m_fd) != 0 && (durable || !ignorableSyncError(errno)))
        fail(errno);
    const int fd = m_fd;
    m_fd = -1;
    // A delayed write error (NFS, a full quota) may only show here.
    if (::close(fd) != 0 && errno != EINTR)
        fail(errno);
}

void FileReplacer::finishReplacement()
{
    flushBuffer();
    if (m_source >= 0) {
        // Writing cleared what the kernel clears on a write (capabilities, and the
        // set-user-ID bits for an ordinary user): given again, now that the bytes are in.
        if (!CopyExtendedAttributes(m_source, m_fd))
            fail("its extended attributes could not be given to the new file");
        if (::fchmod(m_fd, m_fileMode) != 0)
            fail(errno);
    }
    closeDescriptor(true);
    if (::rename(m_temporary.c_str(), m_target.c_str()) != 0) {
        // A file bind-mounted over the name (EBUSY), or a name the kernel will not rename
        // over (EXDEV on some mounts): the file itself takes the result, in place.
        if (errno != EBUSY && errno != EXDEV)
            fail(errno);
        rewriteFromTemporary();
        return;
    }
    m_temporary.clear();
    syncFolder(FolderOf(m_target));
}

void FileReplacer::rewriteInPlace()
{
    rewrite(m_fd, m_result->size(), [&](int fd) { return writeFromStart(fd, *m_result); });
    m_result.reset();
    const int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0 && errno != EINTR)
        fail(errno);
}

void FileReplacer::rewriteFromTemporary()
{
    // The temporary file holds the whole result, synced; the file takes it in place.
    const FileDescriptor from(::open(m_temporary.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC));
    struct stat info
    {
    };
    if (from.get() < 0 || ::fstat(from.get(), &info) != 0)
        fail(errno);
    rewrite(m_source, static_cast<std::uint64_t>(info.st_size), [&](int fd) {
        if (const int error = CopyKeepingHoles(from.get(), 0, fd, 0, info.st_size, true))
            return error;
        return ::ftruncate(fd, info.st_size) == 0 ? 0 : errno;
    });
    dropTemporary();
}

void FileReplacer::rewrite(int fd, std::uint64_t size, const std::function<int(int)> &writeNew)
{
    if (!m_readable)
        fail(UnreadableReason);
    struct stat info
    {
    };
    if (::fstat(fd, &info) != 0)
        fail(errno);
    const off_t oldSize = info.st_size;
    rlimit limit {};
    if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        size > limit.rlim_cur)
        fail(errorText(EFBIG) + ": " + std::to_string(size) +
             " bytes, more than the file-size limit of " + std::to_string(limit.rlim_cur));
    if (size > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()))
        fail(EFBIG);

    // The old bytes, in a named and synced copy until the new ones are synced: put back if the
    // rewrite fails part-way, and by RestoreInterruptedRewrites if the process dies meanwhile.
    std::optional<RewriteBackup> backup;
    try {
        backup.emplace(fd, m_target);
    } catch (const std::runtime_error &e) {
        fail("the old content could not be kept: " + std::string(e.what()));
    }

    // An interrupt waits until the file is whole again, old or new.
    const SignalsHeld held;
    if (const int error = reserveSpace(fd, oldSize, static_cast<off_t>(size))) {
        // Only the end past the old bytes may have changed.
        [[maybe_unused]] const int ignored = ::ftruncate(fd, oldSize);
        fail(error);
    }
    int error = writeNew(fd);
    if (error == 0 && ::fsync(fd) != 0)
        error = errno;
    if (error != 0) {
        if (const int undo = backup->putBack(fd)) {
            const std::string kept = backup->path();
            backup->keep();
            fail(errorText(error) + "; the old content could not be put back (" + errorText(undo) +
                 "), it is kept in " + kept);
        }
        if (::fsync(fd) != 0) {
            // Until the disk confirms the old bytes, the copy stays for the next start.
            const std::string kept = backup->path();
            backup->keep();
            fail(errorText(error) +
                 "; the old content was put back, but not synced: a copy is "
                 "kept in " +
                 kept);
        }
        fail(errorText(error) + "; the old content was put back");
    }
    backup->remove();
}

void FileReplacer::commit()
{
    if (m_committed)
        return;
    switch (m_mode) {
    case Mode::Replace:
        finishReplacement();
        break;
    case Mode::RewriteInPlace:
        rewriteInPlace();
        break;
    case Mode::CreateInPlace:
        flushBuffer();
        closeDescriptor(true);
        break;
    case Mode::WriteThrough:
        flushBuffer();
        closeDescriptor(false);
        break;
    case Mode::OwnDescriptor: {
        // As standard output is written: no sync, and the original stays open.
        flushBuffer();
        const int fd = m_fd;
        m_fd = -1;
        if (::close(fd) != 0 && errno != EINTR)
            fail(errno);
        break;
    }
    }
    if (m_source >= 0)
        ::close(m_source);
    m_source = -1;
    m_committed = true;
    m_cleanup.release();
}

void ReplaceFile(const std::string &path, std::string_view bytes)
{
    FileReplacer replacer(path);
    replacer.write(bytes);
    replacer.commit();
}
