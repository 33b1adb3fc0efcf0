#pragma once

#include "worker/UpdateMsg.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

class StopRequest;

// The bounded first-in-first-out channel from the worker to the user-interface thread.
// One mutex guards the queue; a writer waits on notFull for room, a blocking reader on
// notEmpty for messages. Each side wakes the other only when the other sleeps, so a run
// costs two wake-ups per buffer's worth of messages at most, and nobody spins.
class MessageBuffer
{
public:
    static constexpr std::size_t MaxBufferSize = 32;

    using MessagePtr = std::unique_ptr<TUpdateMsg>;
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

    // Posts one message, waiting while MaxBufferSize messages are waiting. A stop requested
    // before or during the wait frees the message and throws TerminateException.
    void Write(MessagePtr message, const StopRequest &stop);
    // Takes the oldest waiting message, or nullptr when none waits. Never blocks.
    MessagePtr Read();
    // Takes every waiting message under one lock, oldest first.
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
    bool isWriting() const;
    // Wakes every writer waiting for room, so that it notices a stop request.
    void WakeWriters();
    // Frees every message that was written and never read.
    void Clear();
    std::size_t size() const;

    // Called on the writing thread, outside the lock, after a message has been added to an
    // empty buffer. A reader woken by it must read until the buffer is empty. Set it before
    // any writer starts.
    void setOnCanRead(std::function<void()> onCanRead) { m_onCanRead = std::move(onCanRead); }

private:
    template<typename Wait>
    bool waitForMessages(std::size_t count, bool whileWriting, Wait wait);
    void endWriting();

    mutable std::mutex m_mutex;
    std::condition_variable m_notFull;
    std::condition_variable m_notEmpty;
    std::deque<MessagePtr> m_messages;
    std::function<void()> m_onCanRead;
    // How many waiting messages wake the blocked reader (one reader blocks at a time); 0
    // while none waits.
    std::size_t m_wanted = 0;
    // A writer sleeps for room and has not been woken yet.
    bool m_writerWaits = false;
    // Open Writing scopes.
    int m_writers = 0;
};
