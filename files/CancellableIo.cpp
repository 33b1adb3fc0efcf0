#include "files/CancellableIo.h"

#include "files/PosixFile.h"

#include <array>
#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::error_code lastError()
{
    return {errno, std::generic_category()};
}

// A reader that goes away makes a write fail with EPIPE; the SIGPIPE the kernel sends the
// writing thread with it is held in this thread and taken away, so it ends no process.
class PipeSignalHeld
{
public:
    PipeSignalHeld()
    {
        sigemptyset(&m_pipe);
        sigaddset(&m_pipe, SIGPIPE);
        ::pthread_sigmask(SIG_BLOCK, &m_pipe, &m_saved);
    }
    ~PipeSignalHeld()
    {
        const timespec none {};
        while (::sigtimedwait(&m_pipe, nullptr, &none) == SIGPIPE) { }
        ::pthread_sigmask(SIG_SETMASK, &m_saved, nullptr);
    }
    PipeSignalHeld(const PipeSignalHeld &) = delete;
    PipeSignalHeld &operator=(const PipeSignalHeld &) = delete;

private:
    sigset_t m_pipe;
    sigset_t m_saved;
};

// Waits up to timeout milliseconds for the cancellation; true when it came.
bool cancelledWithin(const IoCancellation &cancellation, int timeout)
{
    pollfd watched {cancellation.descriptor(), POLLIN, 0};
    return ::poll(&watched, 1, timeout) > 0;
}

// Appends each read to a string, counting the bytes for progress.
class AppendingTarget : public ReadTarget
{
public:
    AppendingTarget(std::string &bytes, std::atomic<std::size_t> &arrived)
        : m_bytes(bytes)
        , m_arrived(arrived)
    { }

    std::span<char> room(std::size_t) override { return m_chunk; }
    bool arrived(std::size_t count, bool) override
    {
        m_bytes.append(m_chunk.data(), count);
        m_arrived.store(m_bytes.size(), std::memory_order_relaxed);
        return true;
    }

private:
    std::string &m_bytes;
    std::atomic<std::size_t> &m_arrived;
    std::array<char, std::size_t(64) << 10> m_chunk;
};

} // namespace

CancellableReadResult ReadFileCancellably(const std::string &path, std::string &bytes,
                                          const IoCancellation &cancellation,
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
        std::string kind = FileKindName(info.st_mode);
        kind[0] = char(kind[0] - 'a' + 'A');
        result.refusal = kind + ", not a file of keywords.";
        return result;
    }
    // A sixty-fourth more than the file: the list typed on at its end grows into that room
    // instead of copying a buffer of gigabytes. Untouched, the room costs no memory.
    if (S_ISREG(info.st_mode))
        bytes.reserve(std::size_t(info.st_size) + std::size_t(info.st_size) / 64 + 64);
    AppendingTarget into(bytes, arrived);
    const std::error_code error = ReadToEnd(file.get(), into, std::size_t(64) << 10, &cancellation);
    if (error == std::errc::operation_canceled)
        result.canceled = true;
    else
        result.error = error;
    return result;
}

bool IsFifo(const std::string &path)
{
    struct stat info
    {
    };
    return ::stat(path.c_str(), &info) == 0 && S_ISFIFO(info.st_mode);
}

std::error_code WriteFifoCancellably(const std::string &path, std::string_view bytes,
                                     const IoCancellation &cancellation,
                                     std::atomic<std::size_t> &written, bool &canceled)
{
    canceled = false;
    const PipeSignalHeld quiet;
    // Opening for writing without a reader fails at once (ENXIO) instead of waiting, so the
    // wait for a reader is a retry that watches the cancellation between tries.
    int fd = -1;
    for (;;) {
        fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd >= 0)
            break;
        if (errno != ENXIO && errno != EINTR)
            return lastError();
        if (cancelledWithin(cancellation, 50)) {
            canceled = true;
            return {};
        }
    }
    const FileDescriptor file(fd);
    std::size_t done = 0;
    while (done < bytes.size()) {
        pollfd watched[2] = {{fd, POLLOUT, 0}, {cancellation.descriptor(), POLLIN, 0}};
        if (::poll(watched, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return lastError();
        }
        if (watched[1].revents != 0) {
            canceled = true;
            return {};
        }
        const ssize_t got = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (got < 0) {
            if (errno == EAGAIN || errno == EINTR)
                continue;
            return lastError();
        }
        done += std::size_t(got);
        written.store(done, std::memory_order_relaxed);
    }
    return {};
}
