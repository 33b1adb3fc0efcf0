#include "files/PosixFile.h"

#include "files/IoCancellation.h"

#include <algorithm>
#include <array>
#include <cerrno>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Reads into a string. A string can only grow zero-filled or by appending, so each read goes
// into a small buffer that stays in the cache and is appended from there: the file's bytes are
// written to the string's memory once, not twice.
class StringTarget : public ReadTarget
{
public:
    StringTarget(std::string &bytes, std::size_t maxBytes)
        : m_bytes(bytes)
        , m_maxBytes(maxBytes)
    {
        m_bytes.clear();
    }

    std::span<char> room(std::size_t capacity) override
    {
        m_bytes.reserve(std::min(capacity, m_maxBytes));
        return m_chunk;
    }
    bool arrived(std::size_t count, bool) override
    {
        if (count > m_maxBytes - m_bytes.size()) {
            m_tooLarge = true;
            return false;
        }
        m_bytes.append(m_chunk.data(), count);
        return true;
    }
    bool tooLarge() const { return m_tooLarge; }

private:
    std::string &m_bytes;
    std::size_t m_maxBytes;
    bool m_tooLarge = false;
    std::array<char, std::size_t(64) << 10> m_chunk;
};

} // namespace

namespace {

std::error_code lastError()
{
    return {errno, std::generic_category()};
}

// Waits until fd can be read (or has hung up) or the cancellation comes; false when it came
// or the wait failed (error then says why).
bool waitReadable(int fd, const IoCancellation &cancellation, std::error_code &error)
{
    pollfd watched[2] = {{fd, POLLIN, 0}, {cancellation.descriptor(), POLLIN, 0}};
    for (;;) {
        if (::poll(watched, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            error = lastError();
            return false;
        }
        if (watched[1].revents != 0)
            return false;
        if (watched[0].revents != 0)
            return true;
    }
}

// The loop itself: from the file position, or with pread from *offset on.
std::error_code readLoop(int fd, ReadTarget &target, std::size_t streamCapacity,
                         const IoCancellation *cancellation, const uint64_t *offset)
{
    struct stat info
    {
    };
    // A regular file's size bounds what is read; a stream may never end.
    const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    std::size_t capacity = regular ? static_cast<std::size_t>(info.st_size) + 64 : streamCapacity;
    std::size_t used = 0;
    const std::error_code canceled = std::make_error_code(std::errc::operation_canceled);
    for (;;) {
        if (used >= capacity)
            capacity = used * 2;
        if (cancellation) {
            if (cancellation->canceled())
                return canceled;
            // A stream is read when it has bytes; a FIFO that never had a writer is not
            // readable, so its end is not taken for the end of an empty file.
            std::error_code error;
            if (!regular && !waitReadable(fd, *cancellation, error))
                return error ? error : canceled;
        }
        const std::span<char> room = target.room(capacity);
        const ssize_t got = offset ? ::pread(fd, room.data(), room.size(), off_t(*offset + used))
                                   : ::read(fd, room.data(), room.size());
        // Only a reading that waits with poll may meet a descriptor that has no bytes yet.
        if (got < 0 && (errno == EINTR || (cancellation && errno == EAGAIN)))
            continue;
        if (got < 0)
            return lastError();
        if (got == 0)
            return {};
        used += static_cast<std::size_t>(got);
        // A file that gives more than its size (/proc/self/pagemap gives 0) is a stream.
        const bool stream = !regular || used > static_cast<std::size_t>(info.st_size);
        if (!target.arrived(static_cast<std::size_t>(got), stream))
            return {};
    }
}

// Fills a span and stops when it is full.
class SpanTarget : public ReadTarget
{
public:
    explicit SpanTarget(std::span<char> buffer)
        : m_buffer(buffer)
    { }

    std::span<char> room(std::size_t) override { return m_buffer.subspan(m_read); }
    bool arrived(std::size_t count, bool) override
    {
        m_read += count;
        return m_read < m_buffer.size();
    }
    std::size_t read() const { return m_read; }

private:
    std::span<char> m_buffer;
    std::size_t m_read = 0;
};

} // namespace

std::error_code ReadToEnd(int fd, ReadTarget &target, std::size_t streamCapacity,
                          const IoCancellation *cancellation)
{
    return readLoop(fd, target, streamCapacity, cancellation, nullptr);
}

std::error_code ReadAt(int fd, uint64_t offset, std::span<char> buffer, std::size_t &read)
{
    read = 0;
    if (buffer.empty())
        return {};
    SpanTarget into(buffer);
    const std::error_code error = readLoop(fd, into, buffer.size(), nullptr, &offset);
    read = into.read();
    return error;
}

std::error_code ReadFileBytes(const std::string &path, std::string &bytes, bool regularOnly,
                              std::size_t maxBytes)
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
    StringTarget into(bytes, maxBytes);
    const std::error_code error = ReadToEnd(file.get(), into, 1 << 16);
    return into.tooLarge() ? std::make_error_code(std::errc::file_too_large) : error;
}

std::string FileKindName(unsigned mode)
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

bool IsReadOnlyFile(const std::string &path)
{
    struct stat info
    {
    };
    return ::stat(path.c_str(), &info) == 0 && (info.st_mode & S_IWUSR) == 0;
}

namespace {

// Copies a range that holds data, in pieces; 0 or the error.
int copyData(int from, off_t fromOffset, int to, off_t toOffset, off_t length)
{
    std::string piece(std::size_t(1) << 20, '\0');
    while (length > 0) {
        const std::size_t want =
            static_cast<std::size_t>(std::min<off_t>(length, off_t(piece.size())));
        const ssize_t got = ::pread(from, piece.data(), want, fromOffset);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return errno;
        if (got == 0)
            return EIO; // cut short behind our back
        for (ssize_t done = 0; done < got;) {
            const ssize_t written =
                ::pwrite(to, piece.data() + done, std::size_t(got - done), toOffset + done);
            if (written < 0 && errno == EINTR)
                continue;
            if (written < 0)
                return errno;
            done += written;
        }
        fromOffset += got;
        toOffset += got;
        length -= got;
    }
    return 0;
}

// Makes a range of the file read as zeros: a hole where the file system can punch one,
// else zeros written over what lies before its end; 0 or the error.
int clearRange(int fd, off_t offset, off_t length)
{
    if (length <= 0 ||
        ::fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, offset, length) == 0)
        return 0;
    if (errno != EOPNOTSUPP && errno != ENOSYS)
        return errno;
    struct stat info
    {
    };
    if (::fstat(fd, &info) != 0)
        return errno;
    // Past the end, the caller's truncation gives zeros.
    length = std::min<off_t>(length, info.st_size - offset);
    const std::string zeros(std::size_t(1) << 20, '\0');
    while (length > 0) {
        const ssize_t written = ::pwrite(
            fd, zeros.data(), std::size_t(std::min<off_t>(length, off_t(zeros.size()))), offset);
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return errno;
        offset += written;
        length -= written;
    }
    return 0;
}

} // namespace

int CopyKeepingHoles(int from, off_t fromOffset, int to, off_t toOffset, off_t length,
                     bool clearHoles)
{
    const off_t end = fromOffset + length;
    for (off_t at = fromOffset; at < end;) {
        off_t data = ::lseek(from, at, SEEK_DATA);
        if (data < 0)
            // ENXIO: nothing but a hole up to the end; anything else: no holes to find.
            data = errno == ENXIO ? end : at;
        data = std::min(data, end);
        off_t hole = data < end ? ::lseek(from, data, SEEK_HOLE) : end;
        if (hole <= data)
            hole = end;
        hole = std::min(hole, end);
        if (clearHoles && data > at)
            if (const int error = clearRange(to, toOffset + (at - fromOffset), data - at))
                return error;
        if (const int error = copyData(from, data, to, toOffset + (data - fromOffset), hole - data))
            return error;
        at = hole;
    }
    return 0;
}

int WriteAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return 0;
}
