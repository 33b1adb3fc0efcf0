#include "files/CancellableRead.h"

#include "files/PosixFile.h"

#include <cerrno>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

ReadCancellation::ReadCancellation()
{
    if (::pipe2(m_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::system_error(errno, std::generic_category(), "pipe2");
}

ReadCancellation::~ReadCancellation()
{
    ::close(m_pipe[0]);
    ::close(m_pipe[1]);
}

void ReadCancellation::cancel()
{
    if (m_canceled.exchange(true))
        return;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(m_pipe[1], &byte, 1);
}

namespace {

std::error_code lastError()
{
    return {errno, std::generic_category()};
}

// Waits until fd can be read (or has hung up) or the reading is cancelled; false when
// cancelled.
bool waitReadable(int fd, const ReadCancellation &cancellation, std::error_code &error)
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

} // namespace

CancellableReadResult readFileCancellably(const std::string &path, std::string &bytes,
                                          const ReadCancellation &cancellation,
                                          std::atomic<std::size_t> &arrived)
{
    CancellableReadResult result;
    bytes.clear();
    // Without O_NONBLOCK, opening a FIFO would wait for a writer, beyond any cancellation.
    const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (file.get() < 0) {
        result.error = lastError();
        return result;
    }
    struct stat info
    {
    };
    if (::fstat(file.get(), &info) != 0) {
        result.error = lastError();
        return result;
    }
    if (S_ISDIR(info.st_mode) || S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode) ||
        S_ISSOCK(info.st_mode)) {
        std::string kind = fileKindName(info.st_mode);
        kind[0] = char(kind[0] - 'a' + 'A');
        result.refusal = kind + ", not a file of keywords.";
        return result;
    }
    const bool regular = S_ISREG(info.st_mode);
    if (regular)
        bytes.reserve(std::size_t(info.st_size));
    char chunk[std::size_t(64) << 10];
    for (;;) {
        if (cancellation.canceled()) {
            result.canceled = true;
            return result;
        }
        // A stream is read when it has bytes; a FIFO that never had a writer is not
        // readable, so its end is not taken for the end of an empty file.
        if (!regular && !waitReadable(file.get(), cancellation, result.error)) {
            result.canceled = !result.error;
            return result;
        }
        const ssize_t got = ::read(file.get(), chunk, sizeof chunk);
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (got < 0) {
            result.error = lastError();
            return result;
        }
        if (got == 0)
            return result;
        bytes.append(chunk, std::size_t(got));
        arrived.store(bytes.size(), std::memory_order_relaxed);
    }
}
