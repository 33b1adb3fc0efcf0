/*
 * Reads a whole file through one descriptor into the caller's string, and judges files by their
 * st_mode bits: what kind they are and whether the owner may write them.
 */
#include "settings/FileAccess.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::error_code readFileBytes(const std::string &path, std::string &bytes, bool regularOnly)
{
    // Without O_NONBLOCK, opening a FIFO waits for a writer: the check after the open would
    // come too late.
    FileDescriptor file(
        ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (regularOnly ? O_NONBLOCK : 0)));
    if (file.get() < 0)
        return {errno, std::generic_category()};
    if (regularOnly) {
        struct stat info
        {
        };
        // Asks the open descriptor, not the path, so the file checked is the one read below even
        // if the path is replaced meanwhile.
        if (::fstat(file.get(), &info) != 0)
            return {errno, std::generic_category()};
        if (!S_ISREG(info.st_mode))
            return std::make_error_code(std::errc::operation_not_supported);
        // Reads of a regular file never wait; the flag goes for the reads' sake anyway.
        ::fcntl(file.get(), F_SETFL, ::fcntl(file.get(), F_GETFL) & ~O_NONBLOCK);
    }
    // Cleared only now: a failed open or a refused file leaves the caller's old content, while a
    // later read error leaves the bytes gathered so far.
    bytes.clear();
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return {errno, std::generic_category()};
        }
        if (got == 0)
            return {};
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
}

std::string fileKindName(unsigned mode)
{
    switch (mode & S_IFMT) {
    case S_IFREG:
        return "a regular file";
    case S_IFDIR:
        return "a folder";
    case S_IFIFO:
        return "a FIFO";
    case S_IFCHR:
    case S_IFBLK:
        return "a device";
    case S_IFSOCK:
        return "a socket";
    default:
        return "a special file";
    }
}

bool isReadOnlyFile(const std::string &path)
{
    struct stat info
    {
    };
    // A link is judged by its target, and a failing stat gives false; mode 0444 gives true, 0644
    // false.
    return ::stat(path.c_str(), &info) == 0 && (info.st_mode & S_IWUSR) == 0;
}
