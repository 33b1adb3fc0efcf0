/*
 * Makes a rewrite in place recoverable: the old bytes are first copied to a separate file behind a
 * text header, and a later process can read that header and copy them back. The constructor tries
 * folders in turn through make, which writes what headerText builds; readHeader parses the same
 * layout, so the two must change together. A caller constructs the object, writes and syncs the
 * new bytes, then calls remove(), or putBack() if the rewrite fails. At the next start
 * RecoverInterruptedWrites leads through RestoreInterruptedRewrites to restore.
 */
#include "files/RewriteBackup.h"

#include "files/PathNames.h"
#include "files/PosixFile.h"
#include "files/TemporaryFileNames.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A copy that does not begin with exactly this text counts as cut short and is deleted, so
// changing it discards copies that still wait to be restored.
constexpr std::string_view Magic = "LORVANDINE REWRITE BACKUP 1\n";
// The old bytes start at a multiple of this after the header, so that their holes stay holes.
constexpr off_t Alignment = 4096;

// Gives the path kept in the header. Another process reads it later, so it should not depend on
// the working directory, and its links are resolved because restore opens it with O_NOFOLLOW.
std::string absolutePath(const std::string &path)
{
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved))
        return resolved;
    // realpath fails for a missing file, so its folder is resolved and the last part put back on.
    // Without a slash, npos + 1 is 0 and the whole path is that part.
    if (::realpath(FolderOf(path).c_str(), resolved))
        return std::string(resolved) + "/" + path.substr(path.rfind('/') + 1);
    return path;
}

// Syncing a file does not cover its name: a creation or deletion is sure to outlast a power loss
// only once the folder is synced too. This is best effort, with no error returned.
void syncFolder(const std::string &folder)
{
    const FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() >= 0)
        ::fsync(fd.get());
}

std::string errorText(int error)
{
    return std::generic_category().message(error);
}

// What a copy's header says.
struct Header
{
    off_t size = 0;
    // Not stored in the text but worked out from its length; the old bytes start at this offset.
    off_t headerSize = 0;
    dev_t device = 0;
    ino_t inode = 0;
    std::string born; // when the file was made, where the file system says
    std::string target;
};

// When the file was made, "seconds.nanoseconds", or empty where the file system does not say:
// with the inode, it tells the file from a later one that took its name and its inode number.
std::string birthOf(int fd)
{
    struct statx info
    {
    };
    if (::statx(fd, "", AT_EMPTY_PATH, STATX_BTIME, &info) != 0 || !(info.stx_mask & STATX_BTIME))
        return {};
    // The nanoseconds are not padded, so 5 s and 7 ns give "5.7"; the text is only compared for
    // equality, never read as a number.
    return std::to_string(info.stx_btime.tv_sec) + "." + std::to_string(info.stx_btime.tv_nsec);
}

// The lines stand in the order readHeader expects. The target comes last and ends at the NUL,
// which no path can contain, so even a name with a line break reads back whole.
std::string headerText(const struct stat &file, const std::string &born, const std::string &target)
{
    std::string text(Magic);
    text += "size " + std::to_string(file.st_size) + "\n";
    text += "device " + std::to_string(file.st_dev) + "\n";
    text += "inode " + std::to_string(file.st_ino) + "\n";
    text += "born " + born + "\n";
    text += "target " + target;
    text += '\0';
    return text;
}

// Rounds up to the next multiple: 200 gives 4295 / 4096 * 4096 = 4096, 4096 stays as it is, and
// 4097 gives 8192.
off_t alignedSize(std::size_t size)
{
    return (off_t(size) + Alignment - 1) / Alignment * Alignment;
}

// The header of the copy open as fd, or none when it has none (cut short while being made).
std::optional<Header> readHeader(int fd, off_t fileSize)
{
    std::string text(std::size_t(std::min<off_t>(fileSize, Alignment + PATH_MAX)), '\0');
    const ssize_t got = ::pread(fd, text.data(), text.size(), 0);
    if (got < 0)
        return std::nullopt;
    text.resize(std::size_t(got));
    const std::size_t end = text.find('\0');
    // As the header is written last, a copy cut short before it has zeros or nothing here and
    // fails this test.
    if (!text.starts_with(Magic) || end == std::string::npos)
        return std::nullopt;
    text.resize(end);
    Header header;
    std::size_t at = Magic.size();
    // Reads one "key digits" line at the current position and steps past it. On a mismatch the
    // position stays, and ULLONG_MAX stands for failure, which is also what strtoull returns on
    // overflow.
    auto number = [&](std::string_view key) -> unsigned long long {
        const std::string line = std::string(key) + " ";
        if (text.compare(at, line.size(), line) != 0)
            return ULLONG_MAX;
        const std::size_t stop = text.find('\n', at);
        if (stop == std::string::npos)
            return ULLONG_MAX;
        const std::string digits = text.substr(at + line.size(), stop - at - line.size());
        at = stop + 1;
        return digits.empty() ? ULLONG_MAX : std::strtoull(digits.c_str(), nullptr, 10);
    };
    // The initializers run from left to right, which matters because each call moves the position
    // on to the next line.
    const unsigned long long size = number("size"), device = number("device"),
                             inode = number("inode");
    if (size == ULLONG_MAX || device == ULLONG_MAX || inode == ULLONG_MAX ||
        text.compare(at, 5, "born ") != 0)
        return std::nullopt;
    const std::size_t bornEnd = text.find('\n', at);
    if (bornEnd == std::string::npos)
        return std::nullopt;
    header.born = text.substr(at + 5, bornEnd - at - 5);
    at = bornEnd + 1;
    if (text.compare(at, 7, "target ") != 0)
        return std::nullopt;
    header.target = text.substr(at + 7);
    header.size = off_t(size);
    header.device = dev_t(device);
    header.inode = ino_t(inode);
    // end + 1 counts the NUL, as header.size() does in make, so both get the same offset. With end
    // = 199 and a size of 10000, the copy must be exactly 4096 + 10000 = 14096 bytes long.
    header.headerSize = alignedSize(end + 1);
    if (header.target.empty() || fileSize != header.headerSize + header.size)
        return std::nullopt;
    return header;
}

// Puts the copy's old bytes into the file open as fd; 0 or the error.
int putBackFrom(int backup, off_t headerSize, off_t size, int fd)
{
    if (const int error = CopyKeepingHoles(backup, headerSize, fd, 0, size, true))
        return error;
    // Cuts off what a longer rewrite added, say from 15000 bytes back to 10000. The sync has to
    // succeed before the caller deletes the copy, which until then may hold the only whole set of
    // old bytes.
    if (::ftruncate(fd, size) != 0 || ::fsync(fd) != 0)
        return errno;
    return 0;
}

// Restores one copy; empty, or why it could not.
std::string restore(int backup, const Header &header)
{
    // Without O_CREAT a deleted target is reported, not made anew.
    const FileDescriptor fd(
        ::open(header.target.c_str(), O_RDWR | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0)
        return errorText(errno);
    struct stat info
    {
    };
    if (::fstat(fd.get(), &info) != 0)
        return errorText(errno);
    // Compared on the open descriptor, so the file checked is the one written to. Where no birth
    // time is known both texts are empty, and device and inode decide alone.
    if (info.st_dev != header.device || info.st_ino != header.inode ||
        birthOf(fd.get()) != header.born)
        return "another file has taken its name since";
    if (const int error = putBackFrom(backup, header.headerSize, header.size, fd.get()))
        return errorText(error);
    return {};
}

// Closes a directory stream on every path.
struct DirectoryCloser
{
    void operator()(DIR *directory) const { ::closedir(directory); }
};

} // namespace

// Takes the first folder where make succeeds, starting with the file's own. Failures are gathered
// in why and thrown together only when no folder is left.
RewriteBackup::RewriteBackup(int fd, const std::string &target)
{
    const std::string file = absolutePath(target);
    std::vector<std::string> folders {FolderOf(file)};
    for (const std::string &folder : BackupFallbackFolders())
        folders.push_back(folder);
    std::string why;
    for (const std::string &folder : folders) {
        if (folder != folders.front()) {
            // Made when first needed, for this user alone.
            std::error_code ignored;
            // Errors are ignored here because make then fails to create its file in that folder
            // and gives the reason.
            std::filesystem::create_directories(FolderOf(folder), ignored);
            ::mkdir(folder.c_str(), 0700);
        }
        try {
            make(fd, folder, file);
            return;
        } catch (const std::system_error &e) {
            why += (why.empty() ? "" : "; ") + std::string(e.what());
        }
    }
    throw std::runtime_error(why);
}

// Sets m_path only once the copy is complete and synced; a failure throws std::system_error, which
// sends the constructor on to the next folder.
void RewriteBackup::make(int fd, const std::string &folder, const std::string &target)
{
    auto fail = [&](int error) {
        throw std::system_error(error, std::generic_category(), "copy in " + folder);
    };
    struct stat info
    {
    };
    if (::fstat(fd, &info) != 0)
        fail(errno);
    const std::string header = headerText(info, birthOf(fd), target);
    const off_t headerSize = alignedSize(header.size());
    for (int attempt = 0; m_path.empty(); ++attempt) {
        const std::string name = NewBackupFileName(folder);
        // Until the header is in, the copy is of no use to anyone: a signal removes it.
        CleanupRegistration cleanup(name);
        // O_EXCL ensures that a file already there is never opened and overwritten.
        const FileDescriptor out(
            ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0600));
        if (out.get() < 0) {
            // Only a name already taken leads to another try: attempts 0 to 99 go on, attempt 100
            // fails.
            if (errno == EEXIST && attempt < 100)
                continue;
            fail(errno);
        }
        int error = CopyKeepingHoles(fd, 0, out.get(), headerSize, info.st_size, false);
        // The length is set explicitly because old bytes ending in a hole would leave the copy
        // short, and readHeader demands the exact size.
        if (error == 0 &&
            (::ftruncate(out.get(), headerSize + info.st_size) != 0 || ::fsync(out.get()) != 0))
            error = errno;
        // The header goes in last, once the old bytes are on the disk.
        if (error == 0)
            error = WriteAll(out.get(), header);
        if (error == 0 && ::fsync(out.get()) != 0)
            error = errno;
        // Removes the partial copy before another folder is tried.
        if (error != 0) {
            ::unlink(name.c_str());
            fail(error);
        }
        // The copy's name must be on the disk before the caller starts to overwrite the file.
        syncFolder(folder);
        m_path = name;
    }
    m_headerSize = headerSize;
    m_size = info.st_size;
}

// An empty m_path, after remove() or keep(), means there is nothing left to delete.
RewriteBackup::~RewriteBackup()
{
    if (!m_path.empty())
        ::unlink(m_path.c_str());
}

// Must come before keep() or remove(), which clear the path it opens. Unlike putBackFrom it leaves
// the sync to the caller.
int RewriteBackup::putBack(int fd) const
{
    const FileDescriptor backup(::open(m_path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC));
    if (backup.get() < 0)
        return errno;
    if (const int error = CopyKeepingHoles(backup.get(), m_headerSize, fd, 0, m_size, true))
        return error;
    return ::ftruncate(fd, m_size) == 0 ? 0 : errno;
}

void RewriteBackup::remove()
{
    if (m_path.empty())
        return;
    ::unlink(m_path.c_str());
    // Otherwise a power loss could bring the copy back, and the next start would put the old
    // bytes over the new ones.
    syncFolder(FolderOf(m_path));
    m_path.clear();
}

// Copies are both written and looked for through this list, so a folder dropped from it leaves its
// copies unfound.
std::vector<std::string> BackupFallbackFolders()
{
    std::vector<std::string> folders;
    const char *state = std::getenv("XDG_STATE_HOME");
    const char *home = std::getenv("HOME");
    // A relative XDG_STATE_HOME counts as unset, and HOME is used instead.
    if (state && *state == '/')
        folders.push_back(std::string(state) + "/lorvandine");
    else if (home && *home == '/')
        folders.push_back(std::string(home) + "/.local/state/lorvandine");
    folders.push_back("/var/tmp");
    return folders;
}

std::vector<InterruptedRewrite> RestoreInterruptedRewrites(const std::string &folder)
{
    std::vector<std::string> folders {folder};
    // The same folder scanned twice would report a copy that cannot be restored twice.
    for (const std::string &fallback : BackupFallbackFolders())
        if (std::filesystem::path(fallback) != std::filesystem::path(folder))
            folders.push_back(fallback);
    std::vector<InterruptedRewrite> found;
    for (const std::string &where : folders) {
        std::unique_ptr<DIR, DirectoryCloser> directory(::opendir(where.c_str()));
        if (!directory)
            continue;
        while (const dirent *entry = ::readdir(directory.get())) {
            // A copy whose process still runs may belong to a rewrite under way and must be left
            // alone.
            if (!HasEnded(BackupFileOwner(entry->d_name)))
                continue;
            const std::string path = where + "/" + entry->d_name;
            const FileDescriptor backup(::openat(::dirfd(directory.get()), entry->d_name,
                                                 O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
            struct stat info
            {
            };
            // Only this user's own copies are trusted to say what a file held.
            if (backup.get() < 0 || ::fstat(backup.get(), &info) != 0 || !S_ISREG(info.st_mode) ||
                info.st_uid != ::geteuid())
                continue;
            const std::optional<Header> header = readHeader(backup.get(), info.st_size);
            if (!header) {
                // Cut short while it was made, before its file was touched.
                ::unlinkat(::dirfd(directory.get()), entry->d_name, 0);
                continue;
            }
            InterruptedRewrite rewrite {path, header->target, false,
                                        restore(backup.get(), *header)};
            // The copy goes only after restore has synced the target. A crash before that leaves
            // it for the next start, which can safely repeat the same restore.
            if (rewrite.problem.empty() &&
                ::unlinkat(::dirfd(directory.get()), entry->d_name, 0) == 0) {
                syncFolder(where);
                rewrite.restored = true;
            }
            found.push_back(std::move(rewrite));
        }
    }
    return found;
}

std::vector<std::string> RecoverInterruptedWrites(const std::string &path)
{
    std::vector<std::string> folders {FolderOf(path)};
    // For a symbolic link the copy lies beside the real file, not beside the link, so both folders
    // are searched.
    if (const std::string resolved = FolderOf(absolutePath(path)); resolved != folders.front())
        folders.push_back(resolved);
    std::vector<std::string> messages;
    for (const std::string &folder : folders) {
        RemoveStaleTemporaryFiles(folder);
        for (const InterruptedRewrite &rewrite : RestoreInterruptedRewrites(folder)) {
            if (rewrite.restored)
                messages.push_back(rewrite.target +
                                   ": an interrupted rewrite was undone, the file's old content "
                                   "is back");
            else
                messages.push_back(
                    rewrite.target + ": an interrupted rewrite could not be undone (" +
                    rewrite.problem + "); the file's old content is kept in " + rewrite.backup);
        }
    }
    return messages;
}
