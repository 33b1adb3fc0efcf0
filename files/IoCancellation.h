#pragma once

#include <atomic>

// Lets one thread end another's reading or writing of a file at once: the reader or writer
// waits on the cancellation's descriptor beside the file's, so that one waiting on a pipe or
// a FIFO ends too.
class IoCancellation
{
public:
    IoCancellation();
    ~IoCancellation();
    IoCancellation(const IoCancellation &) = delete;
    IoCancellation &operator=(const IoCancellation &) = delete;

    // From any thread, any number of times.
    void cancel();
    bool canceled() const { return m_canceled.load(); }
    // Readable once cancelled.
    int descriptor() const { return m_pipe[0]; }

private:
    int m_pipe[2] = {-1, -1};
    std::atomic<bool> m_canceled {false};
};
