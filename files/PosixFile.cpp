#include "files/PosixFile.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Reads into a string, cut to what was read at the end.
class StringTarget : public ReadTarget
{
public:
    explicit StringTarget(std::string &bytes)
        : m_bytes(bytes)
    {
        m_bytes.clear();
    }
    ~StringTarget() { m_bytes.resize(m_size); }
    StringTarget(const StringTarget &) = delete;
    StringTarget &operator=(const StringTarget &) = delete;

    std::span<char> room(std::size_t capacity) override
    {
        m_bytes.resize(capacity);
        return m_bytes;
    }
    bool arrived(std::size_t size, bool) override
    {
        m_size = size;
        return true;
    }

private:
    std::string &m_bytes;
    std::size_t m_size = 0;
};

} // namespace

std::error_code readToEnd(int fd, ReadTarget &target, std::size_t streamCapacity)
{
    struct stat info
    {
    };
    // A regular file's size bounds what is read; a stream may never end.
    const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    std::span<char> room =
        target.room(regular ? static_cast<std::size_t>(info.st_size) + 64 : streamCapacity);
    std::size_t used = 0;
    for (;;) {
        if (used == room.size())
            room = target.room(room.size() * 2);
        const ssize_t got = ::read(fd, room.data() + used, room.size() - used);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return {errno, std::generic_category()};
        if (got == 0)
            return {};
        used += static_cast<std::size_t>(got);
        if (!target.arrived(used, !regular))
            return {};
    }
}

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
        if (::fstat(file.get(), &info) != 0)
            return {errno, std::generic_category()};
        if (!S_ISREG(info.st_mode))
            return std::make_error_code(std::errc::operation_not_supported);
        // Reads of a regular file never wait; the flag goes for the reads' sake anyway.
        ::fcntl(file.get(), F_SETFL, ::fcntl(file.get(), F_GETFL) & ~O_NONBLOCK);
    }
    StringTarget into(bytes);
    return readToEnd(file.get(), into, 1 << 16);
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
    return ::stat(path.c_str(), &info) == 0 && (info.st_mode & S_IWUSR) == 0;
}
