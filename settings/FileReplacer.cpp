#include "settings/FileReplacer.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>
#include <random>
#include <system_error>

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

namespace {

// Bytes gathered before a write to the file: the cleaner hands over one line at a time.
constexpr std::size_t BufferSize = 1 << 16;
// As the kernel's own limit on links followed in one path.
constexpr int MaxLinkHops = 40;

constexpr std::string_view TemporaryPrefix = ".lorvandine-";
constexpr std::string_view TemporarySuffix = ".tmp";
constexpr std::size_t TemporaryRandomLength = 6;

// The files a termination signal must remove. A signal handler can only reach what is
// global; each slot holds its path in place (no allocation) behind a lock-free state, so that
// the handler reads it safely: 0 free, 1 being filled, 2 in use.
struct CleanupSlot
{
    std::atomic<int> state {0};
    char path[4096];
};
constexpr int CleanupSlotCount = 16;
CleanupSlot cleanupSlots[CleanupSlotCount];
static_assert(std::atomic<int>::is_always_lock_free);

// Registers path for removal on a termination signal; -1 when it cannot (no free slot, a path
// too long), in which case an interrupt leaves the file behind as before.
int claimCleanupSlot(const std::string &path)
{
    if (path.size() >= sizeof CleanupSlot::path)
        return -1;
    for (int i = 0; i < CleanupSlotCount; ++i) {
        int expected = 0;
        if (cleanupSlots[i].state.compare_exchange_strong(expected, 1)) {
            std::memcpy(cleanupSlots[i].path, path.c_str(), path.size() + 1);
            cleanupSlots[i].state.store(2, std::memory_order_release);
            return i;
        }
    }
    return -1;
}

void releaseCleanupSlot(int slot)
{
    if (slot >= 0)
        cleanupSlots[slot].state.store(0, std::memory_order_release);
}

extern "C" void removeTemporaryFilesAndExit(int signal)
{
    // Only async-signal-safe calls here: unlink and _exit.
    for (auto &slot : cleanupSlots) {
        if (slot.state.load(std::memory_order_acquire) == 2)
            ::unlink(slot.path);
    }
    ::_exit(128 + signal);
}

std::string folderOf(const std::string &path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Whether the link lies in /proc (/dev/stdout leads to /proc/self/fd/1): its target is an
// open file rather than a path ("pipe:[1234]"), so only the kernel can follow it.
bool isProcLink(const std::string &link)
{
    struct statfs info
    {
    };
    return ::statfs(folderOf(link).c_str(), &info) == 0 && info.f_type == PROC_SUPER_MAGIC;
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

std::string randomName()
{
    static constexpr char Letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device device;
    std::uniform_int_distribution<std::size_t> pick(0, sizeof Letters - 2);
    std::string name;
    for (std::size_t i = 0; i < TemporaryRandomLength; ++i)
        name += Letters[pick(device)];
    return name;
}

bool allDigits(std::string_view text)
{
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// The process that made a temporary file of this name, or 0 when the name is not one: ours
// (".lorvandine-PID-RANDOM.tmp"), or an earlier version's (".NAME.tmp-PID-NUMBER").
pid_t temporaryFileOwner(std::string_view name)
{
    std::string_view pid;
    if (name.starts_with(TemporaryPrefix) && name.ends_with(TemporarySuffix)) {
        name.remove_prefix(TemporaryPrefix.size());
        name.remove_suffix(TemporarySuffix.size());
        const std::size_t dash = name.find('-');
        if (dash == std::string_view::npos || name.size() - dash - 1 != TemporaryRandomLength)
            return 0;
        pid = name.substr(0, dash);
    } else if (name.starts_with('.')) {
        const std::size_t mark = name.rfind(".tmp-");
        if (mark == std::string_view::npos || mark == 0)
            return 0;
        name.remove_prefix(mark + 5);
        const std::size_t dash = name.find('-');
        if (dash == std::string_view::npos || !allDigits(name.substr(dash + 1)))
            return 0;
        pid = name.substr(0, dash);
    }
    if (!allDigits(pid) || pid.size() > 9)
        return 0;
    pid_t number = 0;
    for (char c : pid)
        number = number * 10 + (c - '0');
    return number;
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

// Closes a directory stream on every path.
struct DirectoryCloser
{
    void operator()(DIR *directory) const { ::closedir(directory); }
};

} // namespace

FileReplacer::FileReplacer(const std::string &path)
    : m_path(path)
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
        if (S_ISREG(info.st_mode)) {
            openRegular(target, info.st_mode & 07777, info.st_uid, info.st_gid);
            return;
        }
        if (!S_ISLNK(info.st_mode) || isProcLink(target)) {
            // Written in place, as the shell would: the kernel follows what is left.
            struct stat opened
            {
            };
            m_target = target;
            m_fd = ::open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
            if (m_fd < 0 || ::fstat(m_fd, &opened) != 0)
                fail(errno);
            m_mode = S_ISREG(opened.st_mode) ? Mode::RewriteInPlace : Mode::WriteThrough;
            return;
        }
        if (hops == MaxLinkHops)
            fail(ELOOP);
        const std::string link = readLink(target);
        if (link.empty())
            fail(errno ? errno : ENOENT);
        target = link.front() == '/' ? link : folderOf(target) + "/" + link;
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
    if (!m_committed) {
        if (!m_temporary.empty())
            ::unlink(m_temporary.c_str());
        else if (m_mode == Mode::CreateInPlace)
            ::unlink(m_target.c_str());
    }
    // Released only after the removal, so that a signal in between removes it instead.
    releaseCleanupSlot(m_slot);
    m_slot = -1;
}

void FileReplacer::fail(int error) const
{
    throw FileReplaceError(m_path, std::generic_category().message(error));
}

void FileReplacer::openRegular(const std::string &target, mode_t mode, uid_t owner, gid_t group)
{
    m_target = target;
    // Opening the file itself for writing refuses exactly what the shell's ">" refuses
    // (permissions, ACLs, a read-only mount, a running program), with the system's reason.
    const int fd = ::open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        fail(errno);
    const int temporary = createTemporary(folderOf(target), S_IRUSR | S_IWUSR);
    // Owner and group first: changing them clears the set-user-ID and set-group-ID bits.
    if (temporary >= 0 && ::fchown(temporary, owner, group) == 0 &&
        ::fchmod(temporary, mode) == 0) {
        ::close(fd);
        m_fd = temporary;
        m_mode = Mode::Replace;
        return;
    }
    // No temporary file beside it, or one whose owner we may not set: the file is rewritten
    // where it is, which keeps its owner, group, mode and links, as ">" would.
    if (temporary >= 0) {
        ::close(temporary);
        dropTemporary();
    }
    m_fd = fd;
    m_mode = Mode::RewriteInPlace;
}

void FileReplacer::openMissing(const std::string &target)
{
    m_target = target;
    // Made with the mode a new file gets from the umask, like the shell's ">".
    const mode_t mode = S_IRUSR | S_IWUSR | S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH;
    m_fd = createTemporary(folderOf(target), mode);
    if (m_fd >= 0) {
        m_mode = Mode::Replace;
        return;
    }
    m_slot = claimCleanupSlot(target);
    m_fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, mode);
    if (m_fd < 0) {
        const int error = errno;
        releaseCleanupSlot(m_slot);
        m_slot = -1;
        fail(error);
    }
    m_mode = Mode::CreateInPlace;
}

int FileReplacer::createTemporary(const std::string &folder, mode_t mode)
{
    const std::string stem =
        folder + "/" + std::string(TemporaryPrefix) + std::to_string(::getpid()) + "-";
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = stem + randomName() + std::string(TemporarySuffix);
        // Registered before it exists, so that no moment is left where a signal misses it.
        const int slot = claimCleanupSlot(name);
        const int fd =
            ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, mode);
        if (fd >= 0) {
            m_temporary = name;
            m_slot = slot;
            return fd;
        }
        const int error = errno;
        releaseCleanupSlot(slot);
        if (error != EEXIST)
            return -1;
    }
    return -1;
}

void FileReplacer::dropTemporary()
{
    ::unlink(m_temporary.c_str());
    m_temporary.clear();
    releaseCleanupSlot(m_slot);
    m_slot = -1;
}

void FileReplacer::write(std::string_view bytes)
{
    if (m_committed)
        throw std::logic_error("FileReplacer::write after commit");
    if (m_mode == Mode::RewriteInPlace) {
        // Kept until commit, so that an interrupted run leaves the old content whole.
        m_buffer.append(bytes);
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
    while (!bytes.empty()) {
        const ssize_t written = ::write(m_fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            fail(errno);
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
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

void FileReplacer::rewriteInPlace()
{
    const std::string_view bytes = m_buffer;
    // Reserving the space first turns a full disk into an error while the old content is
    // still whole.
    if (!bytes.empty() &&
        ::fallocate(m_fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(bytes.size())) != 0 &&
        (errno == ENOSPC || errno == EDQUOT || errno == EFBIG))
        fail(errno);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written =
            ::pwrite(m_fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            fail(errno);
        }
        done += static_cast<std::size_t>(written);
    }
    if (::ftruncate(m_fd, static_cast<off_t>(bytes.size())) != 0)
        fail(errno);
    m_buffer.clear();
    m_buffer.shrink_to_fit();
    closeDescriptor(true);
}

void FileReplacer::commit()
{
    if (m_committed)
        return;
    switch (m_mode) {
    case Mode::Replace:
        flushBuffer();
        closeDescriptor(true);
        if (::rename(m_temporary.c_str(), m_target.c_str()) != 0)
            fail(errno);
        m_temporary.clear();
        syncFolder(folderOf(m_target));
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
    }
    m_committed = true;
    releaseCleanupSlot(m_slot);
    m_slot = -1;
}

void replaceFile(const std::string &path, std::string_view bytes)
{
    FileReplacer replacer(path);
    replacer.write(bytes);
    replacer.commit();
}

void removeTemporaryFilesOnTerminationSignals()
{
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction old
        {
        };
        if (::sigaction(signal, nullptr, &old) == 0 && old.sa_handler == SIG_IGN)
            continue;
        struct sigaction action
        {
        };
        action.sa_handler = removeTemporaryFilesAndExit;
        sigemptyset(&action.sa_mask);
        sigaddset(&action.sa_mask, SIGINT);
        sigaddset(&action.sa_mask, SIGTERM);
        sigaddset(&action.sa_mask, SIGHUP);
        ::sigaction(signal, &action, nullptr);
    }
}

bool isTemporaryFileName(std::string_view name)
{
    return temporaryFileOwner(name) > 0;
}

int removeStaleTemporaryFiles(const std::string &folder)
{
    std::unique_ptr<DIR, DirectoryCloser> directory(::opendir(folder.c_str()));
    if (!directory)
        return 0;
    int removed = 0;
    while (const dirent *entry = ::readdir(directory.get())) {
        const pid_t owner = temporaryFileOwner(entry->d_name);
        // A process of another user answers EPERM: it runs, and its file stays.
        if (owner <= 0 || owner == ::getpid() || ::kill(owner, 0) == 0 || errno != ESRCH)
            continue;
        if (::unlinkat(::dirfd(directory.get()), entry->d_name, 0) == 0)
            ++removed;
    }
    return removed;
}
