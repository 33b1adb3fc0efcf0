#pragma once

#include "worker/MessagePool.h"
#include "worker/UpdateMsg.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

class StopRequest;

// The bounded first-in-first-out channel from the worker to the user-interface thread.
// Messages wait in a ring of MaxBufferSize places that the writer fills and the reader
// empties without a lock between them. A side that has to wait (the writer for room, a
// reader for messages) blocks on a condition variable; the other side wakes it only when it
// is blocked, and a blocked reader only once its batch is there. Each side looks at the
// other's index only when its own view says full or empty, so the two do not pass the same
// lines of memory to and fro for every message.
// Writers are serialised among themselves, and readers among themselves.
class MessageBuffer
{
public:
    static constexpr std::size_t MaxBufferSize = 32;

    using MessagePtr = std::unique_ptr<TUpdateMsg, MessageRecycler>;
    using Clock = std::chrono::steady_clock;

    // Marks a thread as writing to the buffer for its lifetime; a reader that waits for
    // messages stops waiting once the last writer has gone.
    class Writing
    {
    public:
        explicit Writing(MessageBuffer &buffer);
        ~Writing();
        Writing(const Writing &) = delete;
        Writing &operator=(const Writing &) = delete;

    private:
        MessageBuffer &m_buffer;
    };

    MessageBuffer() = default;
    MessageBuffer(const MessageBuffer &) = delete;
    MessageBuffer &operator=(const MessageBuffer &) = delete;

    // An empty message to fill and write, used again once its reader has freed it: no
    // allocation for each post. It must be freed before the buffer is destroyed.
    MessagePtr Acquire();
    // Posts one message, waiting while MaxBufferSize messages are waiting. A stop requested
    // before or during the wait frees the message and throws TerminateException.
    void Write(MessagePtr message, const StopRequest &stop);
    // Takes the oldest waiting message, or nullptr when none waits. Never blocks.
    MessagePtr Read();
    // Takes every waiting message, oldest first.
    std::deque<MessagePtr> ReadAll();
    // Waits until at least count messages wait (a full buffer counts as enough) or the
    // timeout passes; true when any message waits. Waiting for several at a time lets a
    // reader on another thread take them in batches instead of waking once per message.
    bool WaitForMessages(std::size_t count, std::chrono::milliseconds timeout);
    // The same for a reader that must not wait for nothing: while a Writing scope is open,
    // waits until count messages wait, the deadline passes or the last scope closes; returns
    // at once when none is open.
    bool WaitWhileWriting(std::size_t count, Clock::time_point deadline);
    // True while a Writing scope is open.
    bool isWriting() const { return m_writers.load(std::memory_order_acquire) > 0; }
    // Wakes every writer waiting for room, so that it notices a stop request.
    void WakeWriters();
    // Frees every message that was written and never read.
    void Clear();
    std::size_t size() const;

    // Called on the writing thread after a message has been added to an empty buffer. A
    // reader woken by it must read until the buffer is empty. Set it before any writer starts.
    void setOnCanRead(std::function<void()> onCanRead) { m_onCanRead = std::move(onCanRead); }

private:
    bool waitForMessages(std::size_t count, bool whileWriting, Clock::time_point deadline);
    void waitForRoom(uint64_t tail, const StopRequest &stop);
    // The tail, when it is at head clearing the signal flag first and looking again, for a
    // message written meanwhile that saw the flag still set.
    uint64_t tailAfter(uint64_t head) const;
    void endWriting();
    // Wakes the sleepers of one side; taking the mutex orders this after their last check.
    void wake(std::condition_variable &sleepers);

    // Declared first: it outlives every message the ring holds.
    MessagePool m_pool;
    std::array<MessagePtr, MaxBufferSize> m_ring;
    // Messages written and read since the start; each written by one side only.
    alignas(64) std::atomic<uint64_t> m_tail {0};
    alignas(64) std::atomic<uint64_t> m_head {0};
    // Each side's last look at the other's index, under its own mutex: a side looks again only
    // when that one says the ring is full (writer) or empty (reader), not for every message.
    alignas(64) std::mutex m_writeMutex;
    uint64_t m_headSeen = 0;
    alignas(64) std::mutex m_readMutex;
    uint64_t m_tailSeen = 0;
    // Set by the writer that calls m_onCanRead, cleared by a reader that finds the buffer
    // empty (by reading or asking its size): the writer signals once for each time the reader
    // has run dry.
    alignas(64) mutable std::atomic<bool> m_signalled {false};

    // Parking. The flags are set under m_parkMutex by the side that parks, and read without it
    // by the other side after it has moved its index.
    std::mutex m_parkMutex;
    std::condition_variable m_roomFreed;
    std::condition_variable m_messagesCame;
    std::atomic<bool> m_writerParked {false};
    // How many waiting messages wake the parked reader; 0 while none is parked.
    std::atomic<std::size_t> m_readerWants {0};
    // Open Writing scopes.
    std::atomic<int> m_writers {0};
    std::function<void()> m_onCanRead;
};
